'use strict';
// The board's page: its buttons, volume, stop and card chooser, kept live by the board's
// WebSocket. Every control calls the board's API; what the page shows is what the board says.

const byId = (id) => document.getElementById(id);
const view = { page: 1, buttons: new Map(), dragging: false, sent: 0, pending: null, cards: '' };

function say(text) { byId('status').textContent = text; }

async function ask(path) {
  try {
    const reply = await fetch(path, { method: 'POST' });
    if (reply.ok) show(await reply.json());
    else say(await reply.text());
  } catch (error) {
    say('连接不到音效板');
  }
}

function showPage(page) {
  view.page = page;
  for (const tab of byId('pages').children)
    tab.setAttribute('aria-selected', String(Number(tab.dataset.page) === page));
  for (const [, button] of view.buttons) button.hidden = Number(button.dataset.page) !== page;
}

function build(layout) {
  layout.pages.forEach((title, index) => {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.role = 'tab';
    tab.textContent = title.trim();
    tab.dataset.page = String(index + 1);
    tab.addEventListener('click', () => showPage(index + 1));
    byId('pages').append(tab);
  });
  for (const entry of layout.buttons) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = entry.caption.trim();
    button.dataset.page = String(entry.page);
    button.dataset.number = String(entry.number);
    button.addEventListener('click', () => ask('/api/play/' + entry.number));
    view.buttons.set(entry.number, button);
    byId('buttons').append(button);
  }
  showPage(1);
}

function show(state) {
  for (const [number, button] of view.buttons)
    button.classList.toggle('playing', number === state.playing);
  if (!view.dragging) byId('volume').value = String(state.volume);
  const chooser = byId('device');
  // Rebuilt only when the cards change, so an open list is not closed under the finger.
  const cards = JSON.stringify(state.devices);
  if (cards !== view.cards) {
    view.cards = cards;
    chooser.replaceChildren(...state.devices.map((device) => {
      const option = document.createElement('option');
      option.value = String(device.number);
      option.textContent = device.available ? device.name : device.name + '（未连接）';
      option.className = device.available ? '' : 'absent';
      return option;
    }));
  }
  chooser.value = state.device ? String(state.device) : '';
  say('');
}

// Volume: sent while dragging at most every 50 ms, and once more where the drag ends.
function sendVolume() {
  view.pending = null;
  view.sent = Date.now();
  ask('/api/volume/' + byId('volume').value);
}
byId('volume').addEventListener('input', () => {
  view.dragging = true;
  if (view.pending) return;
  view.pending = setTimeout(sendVolume, Math.max(0, 50 - (Date.now() - view.sent)));
});
byId('volume').addEventListener('change', () => {
  view.dragging = false;
  if (view.pending) clearTimeout(view.pending);
  sendVolume();
});
byId('device').addEventListener('change', (event) => ask('/api/device/' + event.target.value));
byId('stop').addEventListener('click', () => ask('/api/stop'));

// The state as it changes; a lost connection is tried again, less often the longer it lasts.
function listen(delay) {
  const socket = new WebSocket('ws://' + location.host + '/api/events');
  socket.onopen = () => { delay = 500; say(''); };
  socket.onmessage = (event) => show(JSON.parse(event.data));
  socket.onclose = () => {
    say('与音效板的连接已断开，正在重连…');
    setTimeout(() => listen(Math.min(delay * 2, 10000)), delay);
  };
}

async function offerPhone() {
  const reply = await fetch('/api/pairing').catch(() => null);
  if (!reply || !reply.ok) return;
  const pairing = await reply.json();
  byId('address').textContent = pairing.address;
  byId('address').href = pairing.address;
  byId('code').src = '/api/pairing.svg';
  byId('phone').hidden = false;
  byId('phone').addEventListener('click', () => byId('pairing').showModal());
  byId('close-pairing').addEventListener('click', () => byId('pairing').close());
}

fetch('/api/buttons')
  .then((reply) => reply.json())
  .then((layout) => { build(layout); listen(500); offerPhone(); })
  .catch(() => say('连接不到音效板'));

"""One round of the sound server's return, as a user meets it: starts the server with the command
given, waits for it to answer (pactl info), and measures from that answer how long until the
library's next press is heard on sink A's monitor, beside paplay of a long tone on sink B started
again and again from the same moment until the server lets it in (a new client that tries as
fast as it can: the floor).

    after_restart.py TONE.mp3 TONE.wav SERVER-COMMAND...

The library is the audio driver whose command pipe is file descriptor 3 and whose answers come on
4 (recovery.sh opens them), initialised on A. From the answer a press (the driver's `play`) is
made every 20 ms, as a user presses again when nothing is heard, until A sounds; with
PRESS_ONCE=1 one press only, at the answer, so that a press the library loses shows as nothing
heard. SINK and PEER_SINK name the library's sink and paplay's (default a and b); the server has
answered once it lists both, so the command may as well bring back sinks of a running server.
Monitors are read through parec, started again until the server lets it in, in reads of 64 frames, each
stamped with the monotonic clock as it returns; a sound is the first read holding a sample above
-40 dB. Prints the server's answer after its start, then in ms from the answer the first read
from A's monitor (nothing can be heard before it: a sink the server has just made holds its
first 2 s back, whatever plays), the library's first sound and paplay's (-1 where nothing was
heard within 10 s), and the presses made.
"""
import array
import os
import subprocess
import sys
import threading
import time

tone_mp3, tone_wav, server = sys.argv[1], sys.argv[2], sys.argv[3:]
sink = os.environ.get('SINK', 'a')
peer_sink = os.environ.get('PEER_SINK', 'b')
once = os.environ.get('PRESS_ONCE') == '1'
first_read = {}
first_sound = {}
done = threading.Event()


def listen(sink):
    """Reads SINK's monitor from the server's first answer on, retrying while there is none."""
    while not done.is_set():
        recorder = subprocess.Popen(
            ['parec', '-d', sink + '.monitor', '--raw', '--format=s16le', '--rate=44100',
             '--channels=2', '--latency-msec=2'],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        while not done.is_set():
            chunk = recorder.stdout.read(256)
            if not chunk:
                break
            now = time.monotonic()
            first_read.setdefault(sink, now)
            if any(abs(v) > 328 for v in array.array('h', chunk)):
                first_sound.setdefault(sink, now)
                break
        recorder.terminate()
        recorder.wait()
        if sink in first_sound:
            return
        time.sleep(0.005)


def peer():
    """paplay on the peer's sink, started again until the server lets it in, then left playing
    until heard."""
    while not done.is_set():
        player = subprocess.Popen(['paplay', '-d', peer_sink, tone_wav],
                                  stderr=subprocess.DEVNULL)
        while player.poll() is None and not done.is_set():
            time.sleep(0.005)
        if player.poll() is None:
            player.terminate()
            player.wait()
            return
        time.sleep(0.005)


def answered_with_sinks():
    listing = subprocess.run(['pactl', 'list', 'short', 'sinks'], capture_output=True, text=True)
    names = {line.split('\t')[1] for line in listing.stdout.splitlines() if '\t' in line}
    return listing.returncode == 0 and {sink, peer_sink} <= names


started = time.monotonic()
subprocess.Popen(server, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while not answered_with_sinks():
    if time.monotonic() > started + 30:
        print('FAIL: the server did not answer within 30 s')
        sys.exit(1)
    time.sleep(0.005)
answered = time.monotonic()
# As in the tests, a low-latency stream on each sink brings it down to low latency once its first
# block is over, as a desktop's other clients would.
keep_alive = [subprocess.Popen(['pacat', '-d', s, '--latency-msec=10', '--raw', '/dev/zero'],
                               stderr=subprocess.DEVNULL) for s in (sink, peer_sink)]
threads = [threading.Thread(target=listen, args=(s,), daemon=True) for s in (sink, peer_sink)]
threads.append(threading.Thread(target=peer, daemon=True))
for thread in threads:
    thread.start()
presses = 0
answers = os.fdopen(4, 'r')
while sink not in first_sound and time.monotonic() < answered + 10:
    if not once or presses == 0:
        os.write(3, ('play %s\n' % tone_mp3).encode())
        answers.readline()
        presses += 1
    time.sleep(0.02)
while peer_sink not in first_sound and time.monotonic() < answered + 10:
    time.sleep(0.005)
done.set()
for thread in threads:
    thread.join(timeout=5)
for process in keep_alive:
    process.terminate()
    process.wait()


def since(moment):
    return '%.0f' % ((moment - answered) * 1000) if moment else '-1'


print('server_answered_after_start_ms=%.0f monitor_ms=%s library_ms=%s paplay_ms=%s presses=%d'
      % ((answered - started) * 1000, since(first_read.get(sink)), since(first_sound.get(sink)),
         since(first_sound.get(peer_sink)), presses))

"""One round of the sound server's return, as a user meets it: started while the server is away,
this waits for it to answer and then measures, from that answer, how long until the library's
next press is heard on sink A's monitor, beside paplay started on sink B at the same moment (a
new client of the returned server: the floor).

    after_restart.py TONE.mp3 TONE.wav

The library is the audio driver whose command pipe is file descriptor 3 and whose answers come on
4 (recovery.sh opens them), initialised on A. The server's answer is the first read from A's
monitor; from then on a press (the driver's `play`) is made every 20 ms, as a user presses again
when nothing is heard, until A sounds. Monitors are read through parec in reads of 64 frames,
each stamped with the monotonic clock as it returns; a sound is the first read holding a sample
above -40 dB. Prints "library_ms=… paplay_ms=… presses=…" (-1 where nothing was heard in 10 s).
"""
import array
import os
import subprocess
import sys
import threading
import time

tone_mp3, tone_wav = sys.argv[1], sys.argv[2]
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


listeners = [threading.Thread(target=listen, args=(s,), daemon=True) for s in 'ab']
for listener in listeners:
    listener.start()
deadline = time.monotonic() + 30
while 'a' not in first_read and time.monotonic() < deadline:
    time.sleep(0.001)
if 'a' not in first_read:
    print('FAIL: the server did not answer within 30 s')
    sys.exit(1)
answered = first_read['a']
peer = subprocess.Popen(['paplay', '-d', 'b', tone_wav], stderr=subprocess.DEVNULL)
presses = 0
answers = os.fdopen(4, 'r')
while 'a' not in first_sound and time.monotonic() < answered + 10:
    os.write(3, ('play %s\n' % tone_mp3).encode())
    answers.readline()
    presses += 1
    time.sleep(0.02)
while 'b' not in first_sound and time.monotonic() < answered + 10:
    time.sleep(0.005)
done.set()
peer.wait()


def since(sink):
    return '%.0f' % ((first_sound[sink] - answered) * 1000) if sink in first_sound else '-1'


print('library_ms=%s paplay_ms=%s presses=%d' % (since('a'), since('b'), presses))

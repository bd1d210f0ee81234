#!/usr/bin/env python3
"""Drives the board's page in headless Chromium beside the running board (display_page.sh
starts both): presses, volume, card, the window's own clicks, a foreign site, screenshots."""

import argparse
import http.server
import json
import subprocess
import sys
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

DEADLINE_S = 10


def fail(why):
    print(f"FAIL: {why}", file=sys.stderr)
    sys.exit(1)


def state(page):
    with urllib.request.urlopen(page + "api/state", timeout=DEADLINE_S) as reply:
        return json.load(reply)


def file_ends(path, tail):
    try:
        with open(path, "rb") as file:
            return file.read().endswith(tail)
    except OSError:
        return False


def wait_for(what, condition):
    deadline = time.monotonic() + DEADLINE_S
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    fail(what)


class Recording:
    """The monitors of both sinks, recorded while a press sounds."""

    def __init__(self, work, name):
        self.files = {sink: f"{work}/{name}-{sink}.raw" for sink in "ab"}
        self.recorders = [
            subprocess.Popen(["parec", f"--device={sink}.monitor", "--format=s16le",
                              "--rate=44100", "--channels=2", "--latency-msec=10", "--raw"],
                             stdout=open(path, "wb"), stderr=subprocess.DEVNULL)
            for sink, path in self.files.items()]
        time.sleep(0.5)

    def stop(self, sound_check):
        for recorder in self.recorders:
            recorder.send_signal(2)
        for recorder in self.recorders:
            recorder.wait()
        heard = {}
        for sink, path in self.files.items():
            figures = subprocess.run([sound_check, "heard", path], capture_output=True,
                                     text=True).stdout
            heard[sink] = dict(pair.split("=", 1) for pair in figures.split() if "=" in pair)
        return heard


def sounding_ms(figures):
    return float(figures.get("sounding_ms", "0"))


def press_and_hear(driver, args, button, on, off, name):
    recording = Recording(args.work, name)
    driver.find_element(By.CSS_SELECTOR, f'main button[data-number="{button}"]').click()
    time.sleep(1.5)
    heard = recording.stop(args.sound_check)
    print(f"{name}: {on} {heard[on]}; {off} {heard[off]}")
    if sounding_ms(heard[on]) < 1000:
        fail(f"{name}: {on} sounded for {sounding_ms(heard[on])} ms only")
    if float(heard[off].get("peak", "1")) != 0:
        fail(f"{name}: sound on {off}")
    return heard[on]


def shoot(driver, args, name, width, height, mobile):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
    wait_for(f"{name}: the page did not settle", lambda: driver.execute_script(
        "return document.documentElement.clientWidth") > 0)
    time.sleep(0.3)
    inner = driver.execute_script("return [innerWidth, innerHeight]")
    fits = driver.execute_script(
        "const m = document.querySelector('main');"
        "return m.scrollHeight <= m.clientHeight && document.documentElement.scrollHeight <= innerHeight")
    smallest = driver.execute_script(
        "let s = 1e9; for (const b of document.querySelectorAll('button:not([hidden])')) {"
        " const r = b.getBoundingClientRect(); if (r.width && r.height) s = Math.min(s, r.width, r.height); }"
        " return s")
    driver.save_screenshot(f"{args.artifacts}/remote-page-{name}.png")
    print(f"{name}: viewport {inner}, one page without scrolling: {fits}, smallest target {smallest:.0f} px")
    if not fits:
        fail(f"{name}: a page of buttons scrolls")
    # 9 mm at CSS's 96 pixels per inch.
    if smallest < 34:
        fail(f"{name}: a touch target is {smallest} px")


def foreign_site_cannot_press(driver, page):
    """A page from another origin on this machine tries every way a browser allows."""
    target = page.rstrip("/")
    html = f"""<!DOCTYPE html><form id=f method=post action="{target}/api/play/9"></form>
<img src="{target}/api/play/9"><script>
fetch("{target}/api/play/9", {{method: "POST", mode: "no-cors"}}).catch(() => 0);
fetch("{target}/api/play/9", {{method: "POST"}}).catch(() => 0);
setTimeout(() => document.getElementById("f").submit(), 300);
</script>""".encode()

    class Site(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(html)

        def log_message(self, *_):
            pass

    site = http.server.HTTPServer(("127.0.0.1", 0), Site)
    threading.Thread(target=site.serve_forever, daemon=True).start()
    driver.get(f"http://127.0.0.1:{site.server_address[1]}/")
    time.sleep(1.5)
    site.shutdown()
    if state(page)["playing"] == 9:
        fail("a foreign site pressed a button")
    print("ok: a foreign site's form, fetches and picture pressed nothing")


def main():
    parser = argparse.ArgumentParser()
    for name in ("page", "work", "artifacts", "sound-check", "other-device", "settings",
                 "window-click"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-dev-shm-usage", f"--user-data-dir={args.work}/chromium"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.set_window_size(320, 720)
        driver.get(args.page)
        WebDriverWait(driver, DEADLINE_S).until(
            lambda d: len(d.find_elements(By.CSS_SELECTOR, "main button")) == 90)
        WebDriverWait(driver, DEADLINE_S).until(
            lambda d: d.find_element(By.ID, "device").get_attribute("value") != "")

        full = press_and_hear(driver, args, 7, "a", "b", "page press")
        wait_for("the page does not light the clip that sounds", lambda: "playing" in (
            driver.find_element(By.CSS_SELECTOR, 'main button[data-number="7"]').get_attribute("class")))
        print("ok: a press on the page sounds and is lit")

        driver.execute_script(
            "const v = document.getElementById('volume'); v.value = 10;"
            "v.dispatchEvent(new Event('input')); v.dispatchEvent(new Event('change'));")
        wait_for("the window's slider did not follow the page", lambda: state(args.page)["volume"] == 10)
        quiet = press_and_hear(driver, args, 7, "a", "b", "page press at volume 10")
        ratio = float(quiet["peak"]) / float(full["peak"])
        if abs(ratio - 10 / 50) > 0.02:
            fail(f"at volume 10 the clip's peak is {ratio:.3f} of full, not 0.2")
        print(f"ok: the volume moved on the page reaches the window: peak {ratio:.3f} of full")

        Select(driver.find_element(By.ID, "device")).select_by_value(args.other_device)
        wait_for("the window's chooser did not follow the page",
                 lambda: state(args.page)["device"] == int(args.other_device))
        wait_for("配置.ini does not hold the card picked on the page",
                 lambda: file_ends(args.settings, f"={args.other_device}\r\n".encode()))
        press_and_hear(driver, args, 7, "b", "a", "page press after the pick")
        print("ok: the card picked on the page is the window's pick, saved, and sounds")

        x, y = args.window_click.split()
        subprocess.run(["xdotool", "mousemove", x, y, "click", "1"], check=True)
        wait_for("a click in the window does not show on the page", lambda: "playing" in (
            driver.find_element(By.CSS_SELECTOR, 'main button[data-number="8"]').get_attribute("class")))
        print("ok: a click in the window shows on the page")
        driver.find_element(By.ID, "stop").click()
        wait_for("停止播放 on the page did not stop", lambda: state(args.page)["playing"] == 0)

        # An OBS custom browser dock, narrow and tall, and a phone held upright.
        shoot(driver, args, "dock", 300, 600, False)
        shoot(driver, args, "phone", 390, 844, True)
        foreign_site_cannot_press(driver, args.page)
    finally:
        driver.quit()


main()

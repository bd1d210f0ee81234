"""The window icon and the tray icon: the emblem as single-image 32-bit icon files."""

import containers
import emblem


def icon_file(size):
    return containers.ico_file(emblem.render(size))

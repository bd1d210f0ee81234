// A shell extension for the bench only: answers on the session bus which windows the shell
// shows and when each came and went, and gives one the focus as a click on it would, so a
// script can see the board's window come and go without unlocking the shell's restricted
// interfaces.
import GLib from 'gi://GLib';
import Gio from 'gi://Gio';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const kInterface = `<node><interface name="org.example.BoardProbe">
  <method name="Windows"><arg type="a(sbb)" direction="out" name="windows"/></method>
  <method name="Events"><arg type="a(xss)" direction="out" name="events"/></method>
  <method name="OverviewShown"><arg type="b" direction="out" name="shown"/></method>
  <method name="Screenshot"><arg type="s" direction="in" name="path"/></method>
  <method name="Focus">
    <arg type="s" direction="in" name="title"/><arg type="b" direction="out" name="found"/>
  </method>
</interface></node>`;

function shownWindows() {
    return global.get_window_actors().map(actor => actor.meta_window);
}

export default class BoardProbe extends Extension {
    enable() {
        // When each window came ("shown": its first frame drawn) and went ("gone"), in
        // microseconds of the real-time clock, with its title.
        this._events = [];
        const note = (kind, window) =>
            this._events.push([GLib.get_real_time(), kind, window.get_title() ?? '']);
        this._created = global.display.connect('window-created', (display_, window) => {
            const actor = window.get_compositor_private();
            if (actor)
                actor.connect('first-frame', () => note('shown', window));
            else
                note('shown', window);
            window.connect('unmanaging', () => note('gone', window));
        });
        this._object = Gio.DBusExportedObject.wrapJSObject(kInterface, this);
        this._object.export(Gio.DBus.session, '/org/example/BoardProbe');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.example.BoardProbe',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        global.display.disconnect(this._created);
        Gio.bus_unown_name(this._name);
        this._object.unexport();
    }

    // Each window's title, whether it has the focus, whether it is minimised.
    Windows() {
        return shownWindows().map(w => [w.get_title() ?? '', w.has_focus(), w.minimized]);
    }

    Events() {
        return this._events;
    }

    // The shell starts in its overview, which a user leaves before using a window.
    OverviewShown() {
        return Main.overview.visible;
    }

    // The whole screen as a PNG file.
    async ScreenshotAsync([path], invocation) {
        try {
            const stream = Gio.File.new_for_path(path).replace(null, false,
                Gio.FileCreateFlags.NONE, null);
            await new Shell.Screenshot().screenshot(false, stream);
            stream.close(null);
            invocation.return_value(null);
        } catch (e) {
            invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, e.message);
        }
    }

    Focus(title) {
        const window = shownWindows().find(w => w.get_title() === title);
        window?.activate(global.get_current_time());
        return window !== undefined;
    }
}

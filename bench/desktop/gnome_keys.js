// Types keys into the shell through its remote-desktop virtual keyboard, one line of stdin at a
// time: "down <keysym>", "up <keysym>" (hex); answers "ok <when>" (microseconds of the real-time
// clock just before the key went to the shell) or the error on stdout.
const {Gio, GioUnix, GLib} = imports.gi;
const bus = Gio.DBus.session;
const service = 'org.gnome.Mutter.RemoteDesktop';
function call(path, iface, method, args, type) {
    return bus.call_sync(service, path, iface, method, args,
        type ? new GLib.VariantType(type) : null, Gio.DBusCallFlags.NONE, 5000, null);
}
const [session] = call('/org/gnome/Mutter/RemoteDesktop', service, 'CreateSession', null, '(o)')
    .deepUnpack();
call(session, `${service}.Session`, 'Start', null, null);
const input = new Gio.DataInputStream({base_stream: new GioUnix.InputStream({fd: 0})});
print('ready');
for (;;) {
    const [line] = input.read_line_utf8(null);
    if (line === null)
        break;
    const [edge, sym] = line.trim().split(/\s+/);
    const when = GLib.get_real_time();
    try {
        call(session, `${service}.Session`, 'NotifyKeyboardKeysym',
            new GLib.Variant('(ub)', [parseInt(sym, 16), edge === 'down']), null);
        print(`ok ${when}`);
    } catch (e) {
        print(`error ${e.message}`);
    }
}

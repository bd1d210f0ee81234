-- A private PipeWire of the tests and benches has no Bluetooth to manage, and the machine may have
-- no systemd-logind: where the logind plugin cannot start, WirePlumber sets up nothing more.
bluez_monitor.enabled = false
bluez_monitor.properties["with-logind"] = false

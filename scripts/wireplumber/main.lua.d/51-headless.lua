-- A private PipeWire of the tests and benches has no cameras to offer. Sound cards (ALSA) are
-- still monitored, as on a desktop.
libcamera_monitor.enabled = false
v4l2_monitor.enabled = false

"""A private PulseAudio server with real null sinks and the virtual loopback
device, a null sink "YornAudioDevice" (optionally with its use mode)."""
from pulse_fixture import PrivatePulse

YORN = "YornAudioDevice"


class YornPulse(PrivatePulse):
    """Real sinks first, then the virtual device (with its use mode)."""

    def __init__(self, real=(("speaker", "Speaker"), ("spk2", "Speaker2")), use=None, virtual=True):
        super().__init__(sinks=())
        self._real, self._use, self._virtual = real, use, virtual

    def start(self):
        super().start()
        for name, description in self._real:
            self.add_null_sink(name, description, rate=48000)
        if self._virtual:
            args = ["load-module", "module-null-sink", "sink_name=%s" % YORN, "rate=48000", "channels=2",
                    'sink_properties="device.description=%s%s"'
                    % (YORN, "" if self._use is None else " yorn.use_mode=%d" % self._use)]
            self.pactl(*args)
        if self._real:
            self.set_default_sink(self._real[0][0])
        self.use_in_this_process()
        return self

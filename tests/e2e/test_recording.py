"""A real recording through the program's own commands: a virtual microphone
fed from a WAV file that the test makes."""

import os
import struct
import subprocess
import tempfile
import time
import unittest

import harness


def make_tone(path, seconds=2.0):
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path,
                    "synth", str(seconds), "sine", "440", "vol", "0.5"], check=True)


def pcm16(data, offset):
    """The 16-bit little-endian samples after a header of `offset` bytes."""
    count = (len(data) - offset) // 2
    return struct.unpack("<%dh" % count, data[offset:offset + count * 2])


def pcm_of(wav):
    data = bytes(wav)
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", data[:16]
    return pcm16(data, 44)


@unittest.skipUnless(os.environ.get("PULSE_SERVER"), "needs the test sound server")
class RecordingTest(unittest.TestCase):
    def test_the_take_comes_back_from_stop_recording(self):
        program_env = harness.ProgramEnv()
        driver = harness.Driver(program_env.env)
        try:
            driver.wait_for("return document.readyState === 'complete' && !!window.__shell")
            tone = os.path.join(tempfile.mkdtemp(), "tone.wav")
            make_tone(tone)
            self.assertEqual(tuple(driver.invoke("start_recording", {})), ("ok", None))
            self.assertEqual(tuple(driver.invoke("is_recording")), ("ok", True))
            live = os.path.join(program_env.data_dir, "pending", "recording.live")
            self.assertTrue(os.path.exists(live))
            subprocess.run(["paplay", "--device=vmic", tone], check=True, timeout=30)
            # The flusher copies the take to the live file every 5 s while it runs.
            deadline = time.monotonic() + 15
            live_samples = ()
            while time.monotonic() < deadline:
                with open(live, "rb") as f:
                    data = f.read()
                live_samples = pcm16(data, 12)
                if sum(1 for s in live_samples if abs(s) > 4000) > 48000 // 2:
                    break
                time.sleep(0.5)
            self.assertEqual(data[:4], b"LIVE")
            self.assertEqual(struct.unpack("<I", data[4:8])[0], 48000)
            status, wav = driver.invoke("stop_recording", timeout=60)
            self.assertEqual(status, "ok", wav)
            self.assertEqual(tuple(driver.invoke("is_recording")), ("ok", False))
            samples = pcm_of(wav)
            # The tone is there: well over a second of loud samples.
            loud = sum(1 for s in samples if abs(s) > 4000)
            self.assertGreater(loud, 48000 // 2)
            # The live file held the same audio: it is the start of the final take.
            self.assertGreater(sum(1 for s in live_samples if abs(s) > 4000), 48000 // 2)
            self.assertEqual(tuple(samples[:len(live_samples)]), live_samples)
            self.assertFalse(os.path.exists(live))
        finally:
            driver.close()
            program_env.cleanup()


if __name__ == "__main__":
    unittest.main()

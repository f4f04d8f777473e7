"""The layer check against small trees made for each case."""

import importlib.util
import pathlib
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else
                      pathlib.Path(__file__).resolve().parents[2] / "scripts/check-layers.py")
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

# (file, include line, the problem's tail, or None when the include is allowed)
CASES = [
    ("src/images/A.h", "#include <QString>", "src/images may not include Qt (QString)"),
    ("src/protocol/A.h", "#include <QtCore/QByteArray>",
     "src/protocol may not include Qt (QtCore/QByteArray)"),
    ("src/protocol/A.cpp", '#include "link/UsbLink.h"',
     "src/protocol may not include link/UsbLink.h"),
    ("src/images/A.cpp", '#  include "hid/HidDevice.h"',
     "src/images may not include hid/HidDevice.h"),
    ("src/hid/A.cpp", '#include "workflow/UpdaterWindow.h"',
     "src/hid may not include workflow/UpdaterWindow.h"),
    ("src/hid/A.cpp", '#include "link/Packet.h"', "src/hid may not include link/Packet.h"),
    ("src/link/A.cpp", '#include "diagnostics/HexDump.h"',
     "src/link may not include diagnostics/HexDump.h"),
    ("src/link/A.cpp", '#include "workflow/StatusBar.h"',
     "src/link may not include workflow/StatusBar.h"),
    ("src/workflow/A.cpp", '#include "app/CommandLine.h"',
     "src/workflow may not include app/CommandLine.h"),
    ("sim/bus/A.cpp", '#include "link/FrameCodec.h"', "sim may not include link/FrameCodec.h"),
    ("sim/A.cpp", "#include <QObject>", "sim may not include Qt (QObject)"),
    # Allowed: downwards, the folder's own headers, system headers.
    ("src/link/A.cpp", '#include "protocol/Packet.h"', None),
    ("src/link/A.cpp", '#include "hid/HidDevice.h"', None),
    ("src/link/A.cpp", "#include <QTimer>", None),
    ("src/hid/A.cpp", "#include <linux/hidraw.h>", None),
    ("src/images/A.cpp", '#include "images/ImageBuffer.h"', None),
    ("src/images/A.cpp", "#include <vector>", None),
    ("sim/bus/A.cpp", '#include "sim/bus/VirtualBusDevice.h"', None),
    ("firmware/tool/A.cpp", '#include "images/McuImageLayout.h"', None),
    ("app/A.cpp", '#include "workflow/UpdaterWindow.h"', None),
    ("src/images/A.cpp", '// #include "link/Packet.h" is only a comment', None),
]


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for path, line, expected in CASES:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                (root / path).parent.mkdir(parents=True)
                (root / path).write_text("#pragma once\n" + line + "\n")
                problems = check_layers.check(root)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(problems, [f"{path}:2: {expected}"])

    def test_missing_layer_folders_are_skipped(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / "src/images").mkdir(parents=True)
            (root / "src/images/A.h").write_text('#include "images/B.h"\n')
            self.assertEqual(check_layers.check(root), [])


if __name__ == "__main__":
    unittest.main()

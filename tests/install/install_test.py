"""Installation as a desktop program: `cmake --install` of a build tree into a scratch
DESTDIR puts exactly the program, the two tools, a valid desktop entry and the program's
icon in each size a desktop asks for (the icon resources' pixels, as PNG) in their places; the installed tools answer
--help and --version on standard output with status 0, and wrong use on standard error
with status 2.

Usage: install_test.py <build dir> <res dir>
Needs cmake, desktop-file-validate (desktop-file-utils) and ImageMagick's convert.
"""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD, RES = sys.argv[1:3]
PREFIX = "/usr"
EXPECTED = {
    "usr/bin/orvenne",
    "usr/bin/png2bmp",
    "usr/bin/xm2wav",
    "usr/share/applications/orvenne.desktop",
}
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
ICONS = {"usr/share/icons/hicolor/%dx%d/apps/orvenne.png" % (n, n): n for n in ICON_SIZES}
EXPECTED |= set(ICONS)


def rgba(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.root = cls.scratch.name
        subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], env=dict(os.environ, DESTDIR=cls.root),
                       capture_output=True, check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_exactly_the_program_tools_entry_and_icon(self):
        found = {os.path.relpath(os.path.join(d, f), self.root) for d, _, files in os.walk(self.root) for f in files}
        self.assertEqual(found, EXPECTED)
        for name in ("orvenne", "png2bmp", "xm2wav"):
            self.assertTrue(os.stat(self.path("usr/bin/" + name)).st_mode & stat.S_IXUSR, name)

    def test_desktop_entry_is_valid_and_names_the_program_and_icon(self):
        entry = self.path("usr/share/applications/orvenne.desktop")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout, "", "no warnings")
        with open(entry) as f:
            lines = f.read().splitlines()
        # StartupWMClass is the class part of the window's WM_CLASS, which docks match it with.
        for line in ("Type=Application", "Name=Orvenne Labs", "Exec=orvenne", "Icon=orvenne", "Terminal=false",
                     "StartupWMClass=Orvenne"):
            self.assertIn(line, lines)

    def test_icons_are_the_programs_icon_in_each_size_as_png(self):
        # The sizes file holds them in ICON_SIZES order; the 48-pixel one is also the window's.
        for index, (path, n) in enumerate(ICONS.items()):
            with self.subTest(size=n):
                icon = self.path(path)
                with open(icon, "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                size = subprocess.run(["identify", "-format", "%w %h", icon], capture_output=True, text=True,
                                      check=True)
                self.assertEqual(size.stdout, "%d %d" % (n, n))
                self.assertEqual(rgba(icon), rgba(os.path.join(RES, "orvenne_sizes.ico[%d]" % index)),
                                 "the pixels of the icon resource of that size")
                if n == 48:
                    self.assertEqual(rgba(icon), rgba(os.path.join(RES, "orvenne.ico")))

    def test_tools_answer_help_and_version_and_refuse_wrong_use(self):
        for tool in ("png2bmp", "xm2wav"):
            program = self.path("usr/bin/" + tool)
            for option, expected in (("--help", "usage: %s " % tool), ("--version", "%s (Orvenne Labs) " % tool)):
                result = subprocess.run([program, option], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, tool + " " + option)
                self.assertTrue(result.stdout.startswith(expected), result.stdout)
                self.assertEqual(result.stderr, "", tool + " " + option)
            wrong = subprocess.run([program], capture_output=True, text=True)
            self.assertEqual(wrong.returncode, 2, tool)
            self.assertEqual(wrong.stdout, "", tool)
            self.assertIn("usage: %s " % tool, wrong.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])

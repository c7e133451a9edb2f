#!/usr/bin/env python3
"""The version guards of generate_tables.py: it refuses properties of another Unicode version than
the IDNA table's, for the whole data and for single code points. Run after `npm ci` in this folder:
python3 -m unittest test_generate_tables (from this folder)."""

import copy
import json
import os
import tempfile
import unittest

import generate_tables

DATA = os.path.dirname(os.path.abspath(__file__))


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f)


class VersionGuards(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.package = generate_tables.Package(DATA)
        # Building the tables runs the guards on the pinned data, which must pass.
        cls.tables = generate_tables.Tables(cls.package)

    def assert_refused(self, action, *fragments):
        with self.assertRaises(SystemExit) as refused:
            action()
        for fragment in fragments:
            self.assertIn(fragment, str(refused.exception.code))

    def test_pinned_data_is_of_one_version(self):
        self.assertEqual(self.tables.version, self.package.unicode_version())
        self.assertIn(0x1AD0, self.tables.marks)  # a mark new in the IDNA table's version

    def test_no_property_package_of_the_idna_version(self):
        with tempfile.TemporaryDirectory() as data:
            write_json(os.path.join(data, "node_modules", "tr46", "package.json"), {"unicodeVersion": "99.0.0"})
            self.assert_refused(lambda: generate_tables.Package(data), "no property data of Unicode 99.0.0")

    def test_combining_classes_of_another_version(self):
        with tempfile.TemporaryDirectory() as data:
            version = self.package.unicode_version()
            write_json(os.path.join(data, "node_modules", "tr46", "package.json"), {"unicodeVersion": version})
            os.makedirs(os.path.join(data, "node_modules", "@unicode", f"unicode-{version}"))
            write_json(os.path.join(data, f"combining-classes-{version}.json"),
                       {"unicodeVersion": "16.0.0", "combiningClasses": {}})
            package = generate_tables.Package(data)
            self.assert_refused(package.combining_classes, "holds Unicode 16.0.0")

    def test_code_point_whose_properties_are_older_than_its_idna_status(self):
        # As with properties of an older version: the new mark is not assigned there.
        tables = copy.copy(self.tables)
        tables.assigned = self.tables.assigned - {0x1AD0}
        self.assert_refused(lambda: tables.verify_versions(self.package), "no properties of that version",
                            "U+1AD0")

    def test_combining_class_that_disagrees_with_the_older_data(self):
        tables = copy.copy(self.tables)
        tables.ccc = dict(self.tables.ccc)
        tables.ccc[0x0301] = 220
        self.assert_refused(lambda: tables.verify_versions(self.package), "combining class", "U+0301")

    def test_decomposition_that_disagrees_with_the_older_data(self):
        tables = copy.copy(self.tables)
        tables.direct = dict(self.tables.direct)
        tables.direct[0x00E9] = [0x0065, 0x0300]
        self.assert_refused(lambda: tables.verify_versions(self.package), "canonical decomposition", "U+00E9")


if __name__ == "__main__":
    unittest.main()

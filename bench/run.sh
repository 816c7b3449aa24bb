#!/usr/bin/env bash
# Benchmarks: not yet written. They will compare index building and lookup with standard
# tools on generated files, and count the bytes the viewer sends to the terminal.
set -eu
echo "no benchmarks yet"

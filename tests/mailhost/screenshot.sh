#!/usr/bin/env bash
# Starts mailhost on a virtual X display with a fresh profile and saves a picture of the
# explorer window showing the demo mailbox.
#   screenshot.sh MAILHOST_BINARY OUTPUT_PNG CHECK_SCREENSHOT_BINARY
set -euo pipefail
binary=$1
output=$2
check=$3
rm -rf "$XDG_DATA_HOME/mailhost" "$MAILHOST_REGISTRY_DIR"
mkdir -p "$(dirname "$output")" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
rm -f "$output"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$binary" --screenshot "$output"
# The picture shows the explorer window, not an empty or black screen.
"$check" "$output" 1280 800

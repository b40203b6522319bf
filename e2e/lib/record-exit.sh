#!/bin/sh
# Runs the application and writes its exit status to a file, so a test can read the status of a
# process that WebKitWebDriver started.
"$HALVEX_REAL_BINARY" "$@"
echo $? > "$HALVEX_EXIT_STATUS_FILE"

#!/bin/sh
# Stands in for the browser where a test must see whether one was started:
# it leaves a mark and ends.
touch "$PAGELOOM_TEST_BROWSER_MARK"
exit 1

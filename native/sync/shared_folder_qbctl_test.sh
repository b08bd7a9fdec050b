#!/usr/bin/env bash
# Two qbctl processes sync one folder against the fake marketplace (run inside
# tools/with-keyring.sh): while the first holds the folder, with its downloads held back by the
# fake, the second is refused in words and writes nothing; once the first is let go, every file
# is whole, recorded at its size on disk, and no temporary file is left.
#   shared_folder_qbctl_test.sh <qbctl> <qb_fake_marketplace>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../testing/qbctl_test_support.sh"
qbctl=$1
fake=$2
qb_scratch shared-folder
qb_config_for_library
first_pid=
qb_kill_at_exit+=(first_pid)

sync_args() {
  echo "{\"syncDir\":\"$library\",\"request\":{\"concurrency\":4,\"retries\":0,\"requestTimeoutMs\":60000,\"archiveJitterMs\":0,\"objectIds\":null},\"onEvent\":\"run\"}"
}
answer_of() { grep -E '^(ok|error) ' "$1" || true; }
layout_files() { find "$library" -path "$library/.qb" -prune -o -type f -print; }
# "size path" of every file on disk, and of every record, in one order.
sizes_on_disk() { layout_files | while read -r f; do echo "$(stat -c %s "$f") $f"; done | sort; }
sizes_recorded() {
  "$qbctl" read_synced_files "{\"syncDir\":\"$library\"}" 2>/dev/null | sed 's/^ok //' | /usr/bin/python3 -c '
import json, sys
for r in json.load(sys.stdin):
    print(r["size"], r["path"])' | sort
}
lock_held() { ! flock -n "$library/.qb/run.lock" true 2>/dev/null; }

"$qbctl" store_credentials '{"credentials":{"email":"reader@example.com","password":"open sesame"}}' >/dev/null
qb_serve_fake --generate 40 --fault "/download/*=wait:$scratch/go"
"$qbctl" --service-origin "$origin" execute_refresh \
  "{\"syncDir\":\"$library\",\"request\":{\"requestTimeoutMs\":60000,\"producerFilter\":null,\"maxItems\":null},\"onEvent\":\"run\"}" \
  2>/dev/null | grep -qE '^ok \{"runId":"refresh-' || { echo "the refresh failed"; exit 1; }

"$qbctl" --service-origin "$origin" execute_sync "$(sync_args)" >"$scratch/first.out" 2>/dev/null &
first_pid=$!
# The first sync holds the folder from its start to its end; its downloads wait for the fake.
until [[ -f $library/.qb/run.lock ]] && lock_held; do
  kill -0 "$first_pid" 2>/dev/null || { echo "the first sync ended early: $(answer_of "$scratch/first.out")"; exit 1; }
  sleep 0.05
done
"$qbctl" --service-origin "$origin" execute_sync "$(sync_args)" >"$scratch/second.out" 2>/dev/null || true
check "the second sync's answer" \
  'error \{"code":"pipelineError","message":"another run is using this sync folder"\}' "$(answer_of "$scratch/second.out")"
check "no file written while the first sync waits" 0 "$(layout_files | grep -vc '\.tmp$' || true)"

touch "$scratch/go"
wait "$first_pid" || true
first_pid=
check "the first sync's answer" \
  'ok \{"runId":"sync-[0-9]+-1","completed":[1-9][0-9]*,"failed":0,"totalSelected":[0-9]+,"durationMs":[0-9]+\}' \
  "$(answer_of "$scratch/first.out")"
check "no temporary file left" 0 "$(layout_files | grep -c '\.tmp$' || true)"
check "every file recorded at its size on disk" "$(sizes_on_disk)" "$(sizes_recorded)"
bad=$(layout_files | grep '\.zip$' | /usr/bin/python3 -c '
import sys, zipfile
bad = 0
for line in sys.stdin:
    try:
        with zipfile.ZipFile(line.rstrip("\n")) as z:
            bad += z.testzip() is not None
    except Exception:
        bad += 1
print(bad)')
check "every archive whole" 0 "$bad"
"$qbctl" --service-origin "$origin" execute_sync "$(sync_args)" >"$scratch/third.out" 2>/dev/null || true
check "a third sync finds nothing to do" \
  'ok \{"runId":"sync-[0-9]+-1","completed":0,"failed":0,"totalSelected":0,"durationMs":0\}' "$(answer_of "$scratch/third.out")"

exit $((failures > 0))

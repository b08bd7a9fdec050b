#!/usr/bin/env bash
# execute_sync through qbctl against the fake marketplace, with the credentials in the test
# keyring (run inside tools/with-keyring.sh): a refresh fills the catalog, a sync killed with
# SIGKILL in the middle leaves no partial file, the sync run again completes the folder, a further
# sync downloads nothing, and producer_detail shows the archives' listings.
#   sync_command_qbctl_test.sh <qbctl> <qb_fake_marketplace>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/qbctl_test_support.sh"
qbctl=$1
fake=$2
qb_scratch sync
qb_config_for_library
sync_pid=
qb_kill_at_exit+=(sync_pid)

sync_args() {
  echo "{\"syncDir\":\"$library\",\"request\":{\"concurrency\":4,\"retries\":1,\"requestTimeoutMs\":60000,\"archiveJitterMs\":0,\"objectIds\":null},\"onEvent\":\"run\"}"
}

run_sync() {
  "$qbctl" --service-origin "$origin" execute_sync "$(sync_args)" 2>/dev/null >"$scratch/sync.out" || true
  answer=$(grep -E '^(ok|error) ' "$scratch/sync.out" || true)
}

# Files of the library's layout (the catalog's folder left out).
layout_files() { find "$library" -path "$library/.qb" -prune -o -type f -print; }

# Every ZIP target opens and reads back whole: none is a partial download.
broken_zips() {
  layout_files | grep '\.zip$' | /usr/bin/python3 -c '
import sys, zipfile
bad = 0
for line in sys.stdin:
    try:
        with zipfile.ZipFile(line.rstrip("\n")) as z:
            bad += z.testzip() is not None
    except Exception:
        bad += 1
print(bad)'
}

"$qbctl" store_credentials '{"credentials":{"email":"reader@example.com","password":"open sesame"}}' >/dev/null

qb_serve_fake --generate 300
"$qbctl" --service-origin "$origin" execute_refresh \
  "{\"syncDir\":\"$library\",\"request\":{\"requestTimeoutMs\":60000,\"producerFilter\":null,\"maxItems\":null},\"onEvent\":\"run\"}" \
  2>/dev/null | grep -qE '^ok \{"runId":"refresh-' || { echo "the refresh failed"; exit 1; }

# The first 40 downloads go through, every later one stalls in the middle of its body; the sync
# is killed while they hang.
qb_serve_fake --generate 300 --fault '/download/*=times:40' --fault '/download/*=stall:40'
files_before=$(layout_files | grep -vc '\.tmp$' || true)
"$qbctl" --service-origin "$origin" execute_sync "$(sync_args)" >"$scratch/killed-sync.out" 2>&1 &
sync_pid=$!
# Waits for the stalled downloads however long a loaded machine takes to reach them; the test's
# own time limit ends a sync that never does. Four temporary files alone may be four of the first
# forty downloads in flight, renamed into place a moment later: the stalled ones are those seen
# once the forty are done.
while kill -0 "$sync_pid" 2>/dev/null; do
  finished=$(($(layout_files | grep -vc '\.tmp$' || true) - files_before))
  [[ $finished -ge 40 && $(layout_files | grep -c '\.tmp$' || true) -ge 4 ]] && break
  sleep 0.05
done
if ! kill -9 "$sync_pid" 2>/dev/null; then
  # It ended before its downloads stalled: what it said is the only clue to why.
  echo "the sync to be killed ended on its own; its last lines:"
  grep -v '^channel ' "$scratch/killed-sync.out" | tail -20
fi
wait "$sync_pid" 2>/dev/null || true
sync_pid=
check "temporary files left by the killed sync" '[1-9][0-9]*' "$(layout_files | grep -c '\.tmp$' || true)"
check "no partial target after the kill" 0 "$(broken_zips)"
before=$(layout_files | grep -vc '\.tmp$' || true)

qb_serve_fake --generate 300
run_sync
check "answer of the sync after the kill" \
  'ok \{"runId":"sync-[0-9]+-1","completed":[0-9]+,"failed":0,"totalSelected":[0-9]+,"durationMs":[0-9]+\}' "$answer"
completed=$(sed -n 's/.*"completed":\([0-9]*\).*/\1/p' <<<"$answer")
selected=$(sed -n 's/.*"totalSelected":\([0-9]*\).*/\1/p' <<<"$answer")
check "every planned file downloaded" "$selected" "$completed"
check "files already complete are not downloaded again" "$((before + completed))" "$(layout_files | wc -l)"
check "no temporary file left" 0 "$(layout_files | grep -c '\.tmp$' || true)"
check "every archive whole" 0 "$(broken_zips)"
check "events of the sync" \
  '\{"kind":"runStarted","runId":"sync-[0-9]+-1"\} \{"kind":"phaseChanged","phase":"authenticating"\} \{"kind":"loginStatus","status":"readingCredentials"\} \{"kind":"loginStatus","status":"loggingIn"\} \{"kind":"phaseChanged","phase":"downloading"\} \{"kind":"syncProgress","completed":0,"failed":0,"total":[0-9]+\} .*\{"kind":"downloadSummary",.*\} \{"kind":"syncComplete","failedCount":0,.*\} ' \
  "$(grep '^channel "run" ' "$scratch/sync.out" | grep -v downloadProgress | sed 's/^channel "run" //' | tr '\n' ' ')"

files=$("$qbctl" read_synced_files "{\"syncDir\":\"$library\"}" 2>/dev/null)
check "every file on disk recorded" "$(layout_files | wc -l)" "$(grep -o '"objectId"' <<<"$files" | wc -l)"

run_sync
check "answer of a sync with nothing to do" \
  'ok \{"runId":"sync-[0-9]+-1","completed":0,"failed":0,"totalSelected":0,"durationMs":0\}' "$answer"

detail=$("$qbctl" producer_detail \
  "{\"syncDir\":\"$library\",\"producer\":\"Élan Miniatures\",\"showHidden\":null,\"filter\":{\"search\":\"\",\"tags\":[]},\"syncFilter\":\"all\"}" 2>/dev/null)
check "producer_detail shows the listed archives" 'ok .*"contents":\{"files":\[\{"path":"STL/[^"]*\.stl","size":[0-9]+\}.*"status":"available"\}.*' "$detail"

exit $((failures > 0))

#!/usr/bin/env bash
# execute_refresh through qbctl against the fake marketplace, with the credentials in the test
# keyring (run inside tools/with-keyring.sh): the events in order, the answer, the library the
# catalog then shows, and a second refresh after the marketplace lost three objects.
#   refresh_command_qbctl_test.sh <qbctl> <qb_fake_marketplace>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/qbctl_test_support.sh"
qbctl=$1
fake=$2
qb_scratch refresh
qb_config_for_library

refresh() {
  "$qbctl" --service-origin "$origin" execute_refresh \
    "{\"syncDir\":\"$library\",\"request\":{\"requestTimeoutMs\":60000,\"producerFilter\":null,\"maxItems\":null},\"onEvent\":\"run\"}" \
    2>/dev/null >"$scratch/refresh.out" || true
  # The run's channel without its scan progress, and the answer.
  events=$(grep '^channel "run" ' "$scratch/refresh.out" | grep -v scanProgress | sed 's/^channel "run" //' | tr '\n' ' ' || true)
  progress=$(grep -c '"kind":"scanProgress"' "$scratch/refresh.out" || true)
  last_progress=$(grep '"kind":"scanProgress"' "$scratch/refresh.out" | tail -1 | sed 's/^channel "run" //' || true)
  answer=$(grep -E '^(ok|error) ' "$scratch/refresh.out" || true)
}

"$qbctl" store_credentials '{"credentials":{"email":"reader@example.com","password":"open sesame"}}' >/dev/null

qb_serve_fake --generate 300
refresh
check "events of the first refresh" \
  '\{"kind":"runStarted","runId":"refresh-[0-9]+-1"\} \{"kind":"phaseChanged","phase":"authenticating"\} \{"kind":"loginStatus","status":"readingCredentials"\} \{"kind":"loginStatus","status":"loggingIn"\} \{"kind":"phaseChanged","phase":"checking_index"\} \{"kind":"indexStale","localCount":0,"remoteCount":300\} \{"kind":"phaseChanged","phase":"scanning"\} \{"kind":"indexStatus","status":"written","detail":"[0-9]+ files from 300 objects"\} \{"kind":"syncComplete","failedCount":0,"totalDownloaded":0,"durationMs":0\} ' \
  "$events"
check "scan progress of the first refresh" '300 \{"kind":"scanProgress","current":300,"total":300\}' "$progress $last_progress"
check "answer of the first refresh" 'ok \{"runId":"refresh-[0-9]+-1","totalObjects":300,"totalDownloadables":[0-9]+\}' "$answer"
files=$(sed -n 's/.*"totalDownloadables":\([0-9]*\).*/\1/p' <<<"$answer")

stats=$("$qbctl" library_stats "{\"syncDir\":\"$library\"}" 2>/dev/null)
check "library_stats after the first refresh" \
  "ok \\{\"totalObjects\":300,\"totalFiles\":$files,\"totalSize\":[0-9]+,\"producerCount\":30,\"syncedCount\":0,\"generatedAt\":\"[0-9T:.-]+Z\"\\}" \
  "$stats"
producers=$("$qbctl" filtered_producers \
  "{\"syncDir\":\"$library\",\"filter\":{\"search\":\"\",\"tags\":[],\"sort\":\"name-asc\",\"showHidden\":null}}" 2>/dev/null)
check "filtered_producers after the first refresh" 'ok \[\{"name":.*\}\]' "$producers"
check "producers listed" 30 "$(grep -o '"totalObjectCount":[0-9]*' <<<"$producers" | wc -l)"
check "objects over the producers" 300 \
  "$(grep -o '"totalObjectCount":[0-9]*' <<<"$producers" | cut -d: -f2 | awk '{ sum += $1 } END { print sum }')"

# The marketplace no longer lists three objects: the second refresh removes exactly those.
qb_serve_fake --generate 300 --drop object-100000-item --drop object-100150-item --drop object-100299-item
refresh
check "indexStale of the second refresh" '.*\{"kind":"indexStale","localCount":300,"remoteCount":297\}.*' "$events"
check "answer of the second refresh" 'ok \{"runId":"refresh-[0-9]+-1","totalObjects":297,"totalDownloadables":[0-9]+\}' "$answer"
index=$("$qbctl" read_library_index "{\"syncDir\":\"$library\"}" 2>/dev/null)
check "objects left in the catalog" 297 "$(grep -o '"objectId":"object-[0-9]*-item"' <<<"$index" | sort -u | wc -l)"
for id in object-100000-item object-100150-item object-100299-item; do
  check "$id removed" 0 "$(grep -c "\"objectId\":\"$id\"" <<<"$index" || true)"
done
check "a kept object stays" 1 "$(grep -o '"objectId":"object-100001-item"' <<<"$index" | sort -u | wc -l)"
stats=$("$qbctl" library_stats "{\"syncDir\":\"$library\"}" 2>/dev/null)
check "library_stats after the second refresh" 'ok \{"totalObjects":297,.*' "$stats"

exit $((failures > 0))

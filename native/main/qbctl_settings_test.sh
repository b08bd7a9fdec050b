#!/usr/bin/env bash
# qbctl against a private HOME and keyring (run inside tools/with-keyring.sh): the configuration
# round-trips with its limits applied, startup_validate answers each reason, a folder command with
# another folder is refused, and the credentials commands reach the Secret Service.
#   qbctl_settings_test.sh <qbctl>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../testing/qbctl_test_support.sh"
qbctl=$1
qb_scratch qbctl
mkdir -p "$scratch/Other"
touch "$scratch/file"
# Nothing but the answer may be printed, on either stream.
qb_merge_stderr=true
dir() { printf '{"syncDir":"%s"}' "$1"; }

expect_exactly 'ok false' config_exists
expect_exactly 'ok null' read_app_config
expect_exactly 'ok null' write_app_config "{\"config\":{\"version\":1,\"credentials\":{\"password\":\"p\",\"email\":\"e\"},\"syncDir\":\"$library\",\"concurrency\":99,\"retries\":11,\"requestTimeoutMs\":0,\"archiveJitterMs\":-1,\"telemetryConsent\":\"denied\",\"clearCacheOnExit\":true}}"
expect_exactly 'ok true' config_exists
expect_exactly "ok {\"version\":1,\"credentials\":{\"email\":\"e\",\"password\":\"p\"},\"syncDir\":\"$library\",\"concurrency\":6,\"retries\":3,\"requestTimeoutMs\":25000,\"archiveJitterMs\":0,\"telemetryConsent\":\"denied\",\"clearCacheOnExit\":true}" read_app_config

expect_exactly 'ok {"ready":true,"reason":null}' startup_validate "$(dir "$library/")"
expect_exactly 'ok {"ready":false,"reason":"missing_sync_dir"}' startup_validate "$(dir "  ")"
expect_exactly 'ok {"ready":false,"reason":"sync_dir_missing"}' startup_validate "$(dir "$scratch/absent")"
expect_exactly 'ok {"ready":false,"reason":"sync_dir_not_directory"}' startup_validate "$(dir "$scratch/file")"
expect_exactly 'ok {"ready":false,"reason":"sync_dir_mismatch"}' startup_validate "$(dir "$scratch/Other")"
expect_exactly 'ok false' cancel_run "{\"syncDir\":\"$library\",\"runId\":\"sync-1-1\"}"
expect_exactly 'error "unauthorized_sync_dir"' cancel_run "{\"syncDir\":\"$scratch/Other\",\"runId\":\"sync-1-1\"}"
expect_exactly 'error "unauthorized_sync_dir"' cancel_run "{\"syncDir\":\"$library/../Other\",\"runId\":\"sync-1-1\"}"

expect_exactly 'ok false' has_credentials
expect_exactly 'ok null' store_credentials '{"credentials":{"email":"a@b.example","password":"hunter2"}}'
expect_exactly 'ok true' has_credentials
expect_exactly 'ok null' delete_credentials
expect_exactly 'ok false' has_credentials
expect_exactly 'ok null' delete_credentials

exit $((failures > 0))

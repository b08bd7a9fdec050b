#!/usr/bin/env bash
# qbctl against a private HOME and keyring (run inside tools/with-keyring.sh): the configuration
# round-trips with its limits applied, startup_validate answers each reason, a folder command with
# another folder is refused, and the credentials commands reach the Secret Service.
#   qbctl_settings_test.sh <qbctl>
set -euo pipefail
qbctl=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qb-qbctl-XXXXXX")
trap 'chmod -R u+rwx "$scratch"; rm -rf "$scratch"' EXIT
export HOME=$scratch/home
library=$scratch/Library
mkdir -p "$HOME" "$library" "$scratch/Other"
touch "$scratch/file"

failures=0
expect() { # expected-output qbctl-arguments...
  local want=$1 got
  shift
  got=$("$qbctl" "$@" 2>&1) || true
  if [[ $got != "$want" ]]; then
    printf 'qbctl %s\n  want: %s\n  got:  %s\n' "$*" "$want" "$got"
    failures=$((failures + 1))
  fi
}
dir() { printf '{"syncDir":"%s"}' "$1"; }

expect 'ok false' config_exists
expect 'ok null' read_app_config
expect 'ok null' write_app_config "{\"config\":{\"version\":1,\"credentials\":{\"password\":\"p\",\"email\":\"e\"},\"syncDir\":\"$library\",\"concurrency\":99,\"retries\":11,\"requestTimeoutMs\":0,\"archiveJitterMs\":-1,\"telemetryConsent\":\"denied\",\"clearCacheOnExit\":true}}"
expect 'ok true' config_exists
expect "ok {\"version\":1,\"credentials\":{\"email\":\"e\",\"password\":\"p\"},\"syncDir\":\"$library\",\"concurrency\":6,\"retries\":3,\"requestTimeoutMs\":25000,\"archiveJitterMs\":0,\"telemetryConsent\":\"denied\",\"clearCacheOnExit\":true}" read_app_config

expect 'ok {"ready":true,"reason":null}' startup_validate "$(dir "$library/")"
expect 'ok {"ready":false,"reason":"missing_sync_dir"}' startup_validate "$(dir "  ")"
expect 'ok {"ready":false,"reason":"sync_dir_missing"}' startup_validate "$(dir "$scratch/absent")"
expect 'ok {"ready":false,"reason":"sync_dir_not_directory"}' startup_validate "$(dir "$scratch/file")"
expect 'ok {"ready":false,"reason":"sync_dir_mismatch"}' startup_validate "$(dir "$scratch/Other")"
expect 'ok false' cancel_run "{\"syncDir\":\"$library\",\"runId\":\"sync-1-1\"}"
expect 'error "unauthorized_sync_dir"' cancel_run "{\"syncDir\":\"$scratch/Other\",\"runId\":\"sync-1-1\"}"
expect 'error "unauthorized_sync_dir"' cancel_run "{\"syncDir\":\"$library/../Other\",\"runId\":\"sync-1-1\"}"

expect 'ok false' has_credentials
expect 'ok null' store_credentials '{"credentials":{"email":"a@b.example","password":"hunter2"}}'
expect 'ok true' has_credentials
expect 'ok null' delete_credentials
expect 'ok false' has_credentials
expect 'ok null' delete_credentials

exit $((failures > 0))

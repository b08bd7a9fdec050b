#!/usr/bin/env bash
# validate_credentials through qbctl against the fake marketplace program over real HTTP: the
# fake's account signs in, a wrong password is refused, only loopback origins are taken, and the
# fake explains itself.
#   sign_in_qbctl_test.sh <qbctl> <qb_fake_marketplace>
set -euo pipefail
qbctl=$1
fake=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qb-sign-in-XXXXXX")
export HOME=$scratch/home
mkdir -p "$HOME"

# The fake serves until its standard input closes: hold it open on a pipe we own.
coproc FAKE { exec "$fake" --account 'ana@example.com:pässword 1' --generate 5; }
trap 'exec {FAKE[1]}>&-; wait "$FAKE_PID" 2>/dev/null || true; rm -rf "$scratch"' EXIT
read -r first <&"${FAKE[0]}"
[[ $first =~ ^listening\ (http://127\.0\.0\.1:[0-9]+)$ ]] || { echo "first line: $first"; exit 1; }
origin=${BASH_REMATCH[1]}

failures=0
expect() {
  local want=$1 got
  shift
  got=$("$qbctl" "$@" 2>/dev/null) || true
  if [[ $got != "$want" ]]; then
    printf 'qbctl %s\n  want: %s\n  got:  %s\n' "$*" "$want" "$got"
    failures=$((failures + 1))
  fi
}
request() { printf '{"request":{"email":"%s","password":"%s","requestTimeoutMs":5000}}' "$1" "$2"; }

expect 'ok true' --service-origin "$origin" validate_credentials "$(request ' ana@example.com ' 'pässword 1')"
expect 'error "Login failed: invalid email or password"' \
  --service-origin "$origin" validate_credentials "$(request ana@example.com wrong)"
expect 'error "invalid_credentials_input"' --service-origin "$origin" validate_credentials "$(request ' ' x)"
for refused in http://example.com:1 http://10.0.0.1 "$origin/path" ftp://127.0.0.1 "http://user@127.0.0.1"; do
  if "$qbctl" --service-origin "$refused" validate_credentials "$(request a b)" >/dev/null 2>&1; then
    echo "qbctl took --service-origin $refused"
    failures=$((failures + 1))
  fi
done

help=$("$fake" --help)
for word in --library --generate --seed --account --fault listening; do
  [[ $help == *"$word"* ]] || { echo "--help does not mention $word"; failures=$((failures + 1)); }
done
"$fake" --generate x >/dev/null 2>&1 && { echo "a bad --generate was taken"; failures=$((failures + 1)); }

((failures == 0))

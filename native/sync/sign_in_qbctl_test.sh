#!/usr/bin/env bash
# validate_credentials through qbctl against the fake marketplace program over real HTTP: the
# fake's account signs in, a wrong password is refused, only loopback origins are taken, and the
# fake explains itself.
#   sign_in_qbctl_test.sh <qbctl> <qb_fake_marketplace>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../testing/qbctl_test_support.sh"
qbctl=$1
fake=$2
qb_scratch sign-in
qb_serve_fake --account 'ana@example.com:pässword 1' --generate 5
request() { printf '{"request":{"email":"%s","password":"%s","requestTimeoutMs":5000}}' "$1" "$2"; }

expect_exactly 'ok true' --service-origin "$origin" validate_credentials "$(request ' ana@example.com ' 'pässword 1')"
expect_exactly 'error "Login failed: invalid email or password"' \
  --service-origin "$origin" validate_credentials "$(request ana@example.com wrong)"
expect_exactly 'error "invalid_credentials_input"' --service-origin "$origin" validate_credentials "$(request ' ' x)"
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

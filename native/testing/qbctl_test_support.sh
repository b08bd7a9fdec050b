# Sourced by the qbctl test scripts: a private scratch folder and HOME, the answer checks, and the
# fake marketplace on a pipe the script holds.
#
# After sourcing:   qb_scratch <name>      $scratch (removed at exit), HOME=$scratch/home, $library
#                   qb_config_for_library  a configuration in HOME naming $library
# Checks, each counting into $failures; end the script with `exit $((failures > 0))`:
#   check <description> <regex> <text>      the text must match the extended regex whole
#   expect <regex> <qbctl arguments...>     qbctl's answer line must match the regex whole
#   expect_exactly <text> <qbctl args...>   qbctl's answer must be the text; with
#                                           qb_merge_stderr=true its standard error counts too
# The fake marketplace:  qb_serve_fake <fake arguments...> sets $origin (needs $fake); calling it
# again replaces the running fake.

failures=0
qb_merge_stderr=false
fake_pid=
# Names of variables holding the id of a process the script started that must not outlive it
# (killed with SIGKILL at exit unless the variable was emptied).
qb_kill_at_exit=()

qb_cleanup() {
  local name
  for name in "${qb_kill_at_exit[@]}"; do
    [[ -n ${!name:-} ]] && kill -9 "${!name}" 2>/dev/null
  done
  [[ -n $fake_pid ]] && kill "$fake_pid" 2>/dev/null
  if [[ -n ${scratch:-} ]]; then
    # Folders a test made read-only must become writable again to be removed.
    chmod -R u+rwx "$scratch" 2>/dev/null
    rm -rf "$scratch"
  fi
  return 0
}
trap qb_cleanup EXIT

qb_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qb-$1-XXXXXX")
  export HOME=$scratch/home
  # The configuration lies under this HOME, whatever folder the surrounding session names.
  unset XDG_CONFIG_HOME
  library=$scratch/Library
  mkdir -p "$HOME" "$library"
}

qb_config_for_library() {
  mkdir -p "$HOME/.config/quillbox"
  printf '{"version":1,"syncDir":"%s"}' "$library" >"$HOME/.config/quillbox/config.json"
}

check() {
  if [[ ! $3 =~ ^$2$ ]]; then
    printf '%s\n  want: %s\n  got:  %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

qb_answer() {
  if [[ $qb_merge_stderr == true ]]; then
    "$qbctl" "$@" 2>&1
  else
    "$qbctl" "$@" 2>/dev/null
  fi
}

expect() {
  local want=$1 got
  shift
  got=$(qb_answer "$@") || true
  if [[ ! $got =~ ^$want$ ]]; then
    printf 'qbctl %s\n  want: %s\n  got:  %s\n' "$*" "$want" "$got"
    failures=$((failures + 1))
  fi
}

expect_exactly() {
  local want=$1 got
  shift
  got=$(qb_answer "$@") || true
  if [[ $got != "$want" ]]; then
    printf 'qbctl %s\n  want: %s\n  got:  %s\n' "$*" "$want" "$got"
    failures=$((failures + 1))
  fi
}

# The fake serves while its standard input is open: a pipe on descriptor 3 that this script holds
# until the fake is replaced or the script ends.
qb_serve_fake() {
  if [[ -n $fake_pid ]]; then
    exec 3>&-
    wait "$fake_pid" 2>/dev/null || true
  fi
  rm -f "$scratch/hold" && mkfifo "$scratch/hold"
  # The output file exists before the fake starts: the child opens it only after the pipe, so a
  # read right after the pipe opens could otherwise find no file at all on a slow machine.
  : >"$scratch/fake.out"
  "$fake" "$@" <"$scratch/hold" >"$scratch/fake.out" &
  fake_pid=$!
  exec 3>"$scratch/hold"
  # Waits for the fake's first line for as long as it runs (a loaded machine takes its time to
  # start it); the test's own time limit ends a fake that hangs.
  local first
  for (( ; ; )); do
    first=$(head -1 "$scratch/fake.out")
    if [[ $first =~ ^listening\ (http://127\.0\.0\.1:[0-9]+)$ ]]; then
      origin=${BASH_REMATCH[1]}
      return
    fi
    if ! kill -0 "$fake_pid" 2>/dev/null; then
      first=$(head -1 "$scratch/fake.out")
      [[ $first =~ ^listening\ (http://127\.0\.0\.1:[0-9]+)$ ]] && origin=${BASH_REMATCH[1]} && return
      echo "the fake marketplace did not start: $first"
      exit 1
    fi
    sleep 0.05
  done
}

#!/bin/sh
# scripts/install-deps.sh with stand-ins for apt-get and npm that fail as asked: a
# run where all goes well prints nothing; a step that fails names itself, shows
# what its tool said and ends with the tool's status.
#   install_deps_test.sh SCRIPT
set -eu
script=$1
. "$(dirname "$0")/common.sh"

# Each stand-in fails when $scratch/fail names its command line's first words.
mkdir -p "$scratch/bin"
for tool in apt-get npm; do
  cat >"$scratch/bin/$tool" <<TOOL
#!/bin/sh
echo "$tool \$*" >>"$scratch/calls"
set -- $tool "\$@"
case "\$1 \$2" in
  "\$(cut -d'|' -f1 "$scratch/fail" 2>/dev/null)")
    echo "progress the tool prints"; cut -d'|' -f2 "$scratch/fail" >&2; exit "\$(cut -d'|' -f3 "$scratch/fail")" ;;
esac
echo "progress the tool prints"
TOOL
  chmod +x "$scratch/bin/$tool"
done

run_script() {
  rm -f "$scratch/calls"
  set +e
  PATH="$scratch/bin:$PATH" TGW_EMULATORS_PREFIX="$scratch/emulators" TMPDIR="$scratch" \
    "$script" >"$scratch/out" 2>"$scratch/errors"
  status=$?
  set -e
}

note "all goes well: nothing is printed"
rm -f "$scratch/fail"
run_script
[ "$status" = 0 ] || fail "the run ended with $status: $(cat "$scratch/errors")"
[ ! -s "$scratch/out" ] && [ ! -s "$scratch/errors" ] ||
  fail "a run that went well printed: $(cat "$scratch/out" "$scratch/errors")"
grep -q '^npm install --prefix '"$scratch/emulators"' .*emulators@8\.4\.' "$scratch/calls" ||
  fail "the emulators were not installed: $(cat "$scratch/calls")"
grep -q ' libclang-rt-dev ' "$scratch/calls" || fail "libclang-rt-dev is not installed: $(cat "$scratch/calls")"
if grep -q 'libclang-rt-[0-9]' "$scratch/calls"; then fail "a versioned libclang-rt is asked for"; fi

note "a failing step names itself and shows its tool's error"
while IFS='|' read -r words message tool_status step; do
  printf '%s|%s|%s\n' "$words" "$message" "$tool_status" >"$scratch/fail"
  run_script
  [ "$status" = "$tool_status" ] || fail "$words failing: the script ended with $status, not $tool_status"
  grep -F "$step" "$scratch/errors" | grep -qF "failed (status $tool_status)" ||
    fail "$words failing: the step is not named: $(cat "$scratch/errors")"
  grep -qxF "$message" "$scratch/errors" || fail "$words failing: its error is not shown: $(cat "$scratch/errors")"
  [ "$(tail -n 1 "$scratch/calls" | cut -d' ' -f1-2)" = "$words" ] || fail "$words failing: the script went on"
  if grep -q . "$scratch/out"; then fail "$words failing: printed on standard output: $(cat "$scratch/out")"; fi
done <<'TABLE'
apt-get update|E: Some index files failed to download.|100|reading Debian's package lists
apt-get install|E: Unable to locate package libclang-rt-dev|100|installing Debian's packages
npm install|npm ERR! code ECONNREFUSED|1|installing the npm package emulators
TABLE
echo "install deps: passed"

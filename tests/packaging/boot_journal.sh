# shellcheck shell=sh
# Sourced by the boot test: the lock's notes in the guest's journal, read once both
# consoles are unlocked. The boot test defines what these use: ask, answer,
# lock_pids, wait_for_picture, type_line, $work, $password, $hostname.
# shellcheck disable=SC2154

# The lock on ttyS0 started again (its unit restarted) and passed, ROUNDS times:
# each run's unlock is its last note, sent as it ends, and each must be filed under
# its unit however soon the lock is gone. After each the login prompt comes back.
# unlock_again ROUNDS
unlock_again() {
  round=0
  while [ "$round" -lt "$1" ]; do
    round=$((round + 1))
    from=$(wc -c <"$work/serial.log")
    ask restart tgwguard@ttyS0.service
    i=0
    until ask report && [ -n "$(lock_pids ttyS0)" ]; do
      i=$((i + 1))
      [ $i -lt 120 ] || fail "run $round: no lock on ttyS0 after its unit's restart ($(cat "$work/answer"))"
      sleep 1
    done
    wait_for_picture "run $round after a restart of the unit"
    type_line "$password"
    i=0
    until ask report && [ "$(answer "unit tgwguard@ttyS0.service")" = active ] && [ -z "$(lock_pids ttyS0)" ]; do
      i=$((i + 1))
      [ $i -lt 300 ] || fail "run $round: the lock on ttyS0 did not take the password ($(cat "$work/answer"))"
      sleep 1
    done
    i=0
    until tail -c +"$((from + 1))" "$work/serial.log" | grep -q "$hostname login:"; do
      i=$((i + 1))
      [ $i -lt 1200 ] || fail "run $round: no login prompt after the unlock"
      sleep 0.1
    done
  done
  unlocks_again=$1
  note "the lock on ttyS0 started again and passed $1 times; the login prompt came back each time"
}

# Every attempt is in the journal, under each console's unit: the wrong entry and
# the kills above included, every unlock (the first and those of unlock_again),
# never the password.
check_lock_notes() {
  for console in ttyS0 tty1; do
    ask journal "tgwguard@$console.service"
    cp "$work/answer" "$work/journal-$console.txt"
    notes=$(answer note)
    echo "$notes" | grep -q "^lock started on $console, 0 of 4 wrong entries counted\$" ||
      fail "the journal of tgwguard@$console has no start of its lock: $notes"
    case $console in ttyS0) expected=$((1 + ${unlocks_again:-0})) ;; *) expected=1 ;; esac
    seen=$(echo "$notes" | grep -c "^unlocked on $console\$")
    # The journal's every unlock note on the console, and those it filed under no unit.
    unlocks=$(answer entry | grep "\"MESSAGE\" *: *\"unlocked on $console\"")
    [ "$seen" = "$expected" ] ||
      fail "the journal of tgwguard@$console has $seen of its $expected unlocks; the whole journal" \
        "$(echo "$unlocks" | grep -c .), $(echo "$unlocks" | grep -vc '"_SYSTEMD_UNIT"') of them with no unit:" \
        "$(echo "$notes" | tr '\n' ';')"
    note "journalctl -u tgwguard@$console: $seen of $expected unlocks (the journal filed" \
      "$(echo "$unlocks" | grep -vc '"_SYSTEMD_UNIT"') of them under no unit of its own finding)"
    if echo "$notes" | grep -qi "$password"; then fail "the journal of tgwguard@$console holds the password"; fi
  done
  notes=$(sed -n 's/^note //p' "$work/journal-ttyS0.txt")
  echo "$notes" | grep -q "^wrong entry on ttyS0, 1 of 4\$" || fail "the journal has no wrong entry on ttyS0: $notes"
  echo "$notes" | grep -q "^lock started on ttyS0, 1 of 4 wrong entries counted\$" ||
    fail "the journal has no lock started again on ttyS0 after the kills: $notes"
  note "journalctl -u tgwguard@ttyS0 and -u tgwguard@tty1: each start, the wrong entry and every unlock, no password"
}

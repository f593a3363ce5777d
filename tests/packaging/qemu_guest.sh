# shellcheck shell=sh
# Sourced by the QEMU tests whose guest has a test-only probe on its second
# serial port (console_in_qemu.sh, disk_in_qemu.sh): the probe's unit, one guest
# at a time started in the background and ended, and the probe asked. The sourcing script sets
# $work and $accel; start_guest sets $boot and $qemu_pid.

# The unit that runs the guest's probe, /usr/local/sbin/NAME, from early in the
# boot for as long as its serial port is there. add_probe_unit GUEST NAME
add_probe_unit() {
  cat >"$1/etc/systemd/system/$2.service" <<UNIT
[Unit]
DefaultDependencies=no
BindsTo=dev-ttyS1.device
After=dev-ttyS1.device
[Service]
ExecStart=/usr/local/sbin/$2
Restart=always
[Install]
WantedBy=sysinit.target
UNIT
  systemctl --root="$1" --quiet enable "$2.service"
}

qemu_pid=
readers=
stop_guest() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null && wait "$qemu_pid" 2>/dev/null
  qemu_pid=
  for reader in $readers; do kill "$reader" 2>/dev/null || true; done
  readers=
}

# Starts qemu with the VGA card, the PC speaker recorded to
# $work/speaker-NAME.wav, its monitor on fd 7 and the probe's port (the second
# serial port) on fd 8, the probe's answers gathered in $work/probe-NAME.log.
# The first serial port is $serial_line, by default the file
# $work/serial-NAME.log. start_guest NAME QEMU_ARGUMENT...
start_guest() {
  boot=$1
  shift
  rm -f "$work"/pipe.probe.* "$work"/pipe.monitor.* "$work/speaker-$boot.wav"
  for pipe in probe monitor; do mkfifo "$work/pipe.$pipe.in" "$work/pipe.$pipe.out"; done
  : >"$work/probe-$boot.log"
  qemu-system-x86_64 -accel "$accel" -smp 2 -display none -vga std \
    -machine pc,pcspk-audiodev=snd0 -audiodev "wav,id=snd0,path=$work/speaker-$boot.wav" \
    -chardev "pipe,id=monitor,path=$work/pipe.monitor" -monitor chardev:monitor \
    -serial "${serial_line:-file:$work/serial-$boot.log}" \
    -chardev "pipe,id=probe,path=$work/pipe.probe" -serial chardev:probe \
    -device virtio-rng-pci "$@" >"$work/qemu-$boot.log" 2>&1 &
  qemu_pid=$!
  cat "$work/pipe.probe.out" >>"$work/probe-$boot.log" &
  readers="$readers $!"
  cat "$work/pipe.monitor.out" >/dev/null &
  readers="$readers $!"
  # Opened for reading too, which never waits for qemu to open its end.
  exec 7<>"$work/pipe.monitor.in" 8<>"$work/pipe.probe.in"
  echo 0 >"$work/requests"
}

# Asks qemu to quit and waits up to a minute for it, then ends what is left.
quit_guest() {
  echo quit >&7
  i=0
  while kill -0 "$qemu_pid" 2>/dev/null && [ $i -lt 600 ]; do
    i=$((i + 1))
    sleep 0.1
  done
  stop_guest
  exec 7>&- 8>&-
}

# Asks the probe; its answer (without its number and end) goes to
# $work/answer. Asks again every few seconds, for what reaches the port before
# the probe has opened it is lost; false after LIMIT seconds without an answer.
# probe_answer WHAT LIMIT
probe_answer() {
  # Counted in a file: checks run in subshells ask too.
  requests=$(($(cat "$work/requests") + 1))
  echo "$requests" >"$work/requests"
  i=0
  # Whole answers only: one that is still arriving has no end yet.
  while ! grep "^$requests .* end$" "$work/probe-$boot.log" >"$work/answer"; do
    [ $((i % 50)) -eq 0 ] && echo "$requests $1" >&8
    i=$((i + 1))
    kill -0 "$qemu_pid" 2>/dev/null || fail "$boot: the guest has gone (see $work/qemu-$boot.log)"
    [ $i -lt $(($2 * 10)) ] || return 1
    sleep 0.1
  done
  sed -i '2,$d; s/^[0-9]* //; s/ end$//' "$work/answer"
}

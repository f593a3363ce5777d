# shellcheck shell=sh
# Stand-ins for cryptsetup and update-initramfs where this machine cannot give
# device-mapper, behind the same seam the real ones sit behind: the programs found
# through PATH. The disk's key slots are files in $fake_disk/slots, each holding a
# key's bytes; the "initramfs" is a copy of the program in $fake_disk/boot-copy.
# Each run is logged in $fake_disk/log. FAKE_KILL=STEP kills the calling program
# (the lock) with SIGKILL when the tools reach STEP ("before-add", "after-add",
# "before-refresh", "after-refresh", "before-remove", "after-remove"), FAKE_FAIL=STEP
# fails it ("add", "refresh", "remove"; "remove-once" only the first removal)
# without changing anything.
# make_fake_disk_tools DIR PROGRAM: the tools in DIR/bin, the disk in DIR.
make_fake_disk_tools() {
  mkdir -p "$1/bin" "$1/slots"
  cat >"$1/bin/cryptsetup" <<TOOL
#!/bin/sh
disk='$1'
TOOL
  cat >>"$1/bin/cryptsetup" <<'TOOL'
step() {
  [ "${FAKE_KILL:-}" != "$1" ] || { echo "killed at $1" >>"$disk/log"; kill -KILL "$PPID"; exit 137; }
}
# The slot whose bytes are the key in the file.
slot_of() {
  for slot in "$disk"/slots/*; do
    [ -e "$slot" ] && cmp -s "$slot" "$1" && { echo "$slot"; return 0; }
  done
  return 1
}
[ "$1" != isLuks ] || { echo "$*" >>"$disk/log"; [ -e "$disk/slots" ]; exit; }
key=$(mktemp "$disk/key.XXXXXX")
trap 'rm -f "$key" "$key.new"' EXIT
cat >"$key"
echo "$*" >>"$disk/log"
case $1 in
  open) slot_of "$key" >/dev/null || { echo "No key available with this passphrase." >&2; exit 2; } ;;
  luksAddKey)
    [ "${FAKE_FAIL:-}" != add ] || { echo "Device $3 is busy (fake)." >&2; exit 5; }
    slot_of "$key" >/dev/null || { echo "No key available with this passphrase." >&2; exit 2; }
    step before-add
    cat "$4" >"$key.new"
    n=0
    while [ -e "$disk/slots/$n" ]; do n=$((n + 1)); done
    mv "$key.new" "$disk/slots/$n"
    step after-add ;;
  luksRemoveKey)
    if [ "${FAKE_FAIL:-}" = remove ] || { [ "${FAKE_FAIL:-}" = remove-once ] && [ ! -e "$disk/failed" ]; }; then
      : >"$disk/failed"
      echo "Cannot write the header (fake)." >&2
      exit 1
    fi
    slot=$(slot_of "$key") || { echo "No key available with this passphrase." >&2; exit 2; }
    step before-remove
    rm -f "$slot"
    step after-remove ;;
  *) echo "fake cryptsetup: $1 unknown" >&2; exit 1 ;;
esac
exit 0
TOOL
  cat >"$1/bin/update-initramfs" <<TOOL
#!/bin/sh
disk='$1'
program='$2'
[ "\${FAKE_FAIL:-}" != refresh ] || { echo "E: mkinitramfs failure cpio (fake)" >&2; exit 1; }
[ "\${FAKE_KILL:-}" != before-refresh ] || { kill -KILL "\$PPID"; exit 137; }
echo "update-initramfs \$*" >>"\$disk/log"
cp "\$program" "\$disk/boot-copy.new" && mv "\$disk/boot-copy.new" "\$disk/boot-copy"
[ "\${FAKE_KILL:-}" != after-refresh ] || { kill -KILL "\$PPID"; exit 137; }
exit 0
TOOL
  chmod +x "$1/bin/cryptsetup" "$1/bin/update-initramfs"
}

# The slots' keys, one a line, sorted.
fake_slots() {
  for slot in "$1"/slots/*; do
    [ -e "$slot" ] && { cat "$slot"; echo; }
  done | sort
}

# shellcheck shell=sh
# Stand-ins for cryptsetup and update-initramfs where this machine cannot give
# device-mapper, behind the same seam the real ones sit behind: the programs found
# through PATH. The disk's key slots are files $fake_disk/slots/N, each holding a
# key's bytes, N below 32 (LUKS2) or, with FAKE_LUKS=1, below 8 (LUKS1); luksDump
# tells them as the real one does for that version. A key opens the lowest slot
# that holds it, as cryptsetup tries them. The "initramfs" is a copy of the program
# in $fake_disk/boot-copy. Each run is logged in $fake_disk/log.
# FAKE_KILL=STEP kills the calling program (the lock) with SIGKILL when the tools
# reach STEP ("before-add", "after-add", "before-refresh", "after-refresh",
# "before-remove", "after-remove"); FAKE_FAIL=STEP fails it ("add", "refresh",
# "remove"; "remove-once" only the first removal) without changing anything;
# FAKE_HOLD=refresh holds update-initramfs, after it wrote its lines, until the
# file $fake_disk/go is there.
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
slots=32
[ "${FAKE_LUKS:-2}" != 1 ] || slots=8
# The lowest slot the key in the file KEY opens: opens KEY [ONLY|-] [BUT]
opens() {
  n=0
  while [ $n -lt $slots ]; do
    if [ "${2:--}" = - ] || [ "$2" = $n ]; then
      [ "${3:-}" = $n ] || { [ -e "$disk/slots/$n" ] && cmp -s "$disk/slots/$n" "$1" && { echo $n; return 0; }; }
    fi
    n=$((n + 1))
  done
  echo "No key available with this passphrase." >&2
  return 2
}
dump() {
  if [ $slots = 8 ]; then
    printf 'LUKS header information for %s\n\nVersion:       \t1\nCipher name:   \taes\nUUID:          \tfake\n\n' "$1"
    n=0
    while [ $n -lt 8 ]; do
      if [ -e "$disk/slots/$n" ]; then
        printf 'Key Slot %d: ENABLED\n\tIterations:         \t1000\n\tKey material offset:\t8\n' $n
      else
        printf 'Key Slot %d: DISABLED\n' $n
      fi
      n=$((n + 1))
    done
    return
  fi
  printf 'LUKS header information\nVersion:       \t2\nKeyslots area: \t16744448 [bytes]\nUUID:          \tfake\n\n'
  printf 'Data segments:\n  0: crypt\n\toffset: 16777216 [bytes]\n\tcipher: aes-xts-plain64\n\nKeyslots:\n'
  n=0
  while [ $n -lt 32 ]; do
    [ ! -e "$disk/slots/$n" ] || printf '  %d: luks2\n\tKey:        512 bits\n\tPriority:   normal\n\tDigest ID:  0\n' $n
    n=$((n + 1))
  done
  printf 'Tokens:\nDigests:\n  0: pbkdf2\n\tHash:       sha256\n'
}
echo "$*" >>"$disk/log"
slot=- batch=no key_file= args=
while [ $# -gt 0 ]; do
  case $1 in
    --key-file=*) key_file=${1#--key-file=} ;;
    --key-slot=*) slot=${1#--key-slot=} ;;
    --key-slot | -S) slot=$2; shift ;;
    --batch-mode | -q) batch=yes ;;
    --test-passphrase | --) ;;
    -*) echo "fake cryptsetup: $1 unknown" >&2; exit 1 ;;
    *) args="$args $1" ;;
  esac
  shift
done
# shellcheck disable=SC2086
set -- $args
[ "$1" != isLuks ] || { [ -e "$disk/slots" ]; exit; }
[ "$1" != luksDump ] || { dump "$2"; exit 0; }
key=$(mktemp "$disk/key.XXXXXX")
trap 'rm -f "$key" "$key.new"' EXIT
read_key() { cat >"$key"; }
case $1 in
  open) read_key; opens "$key" "$slot" >/dev/null || exit 2 ;;
  luksAddKey)
    read_key
    [ "${FAKE_FAIL:-}" != add ] || { echo "Device $2 is busy (fake)." >&2; exit 5; }
    opens "$key" >/dev/null || exit 2
    # --key-slot names the new slot; by default the lowest free one.
    if [ "$slot" = - ]; then
      slot=0
      while [ -e "$disk/slots/$slot" ]; do slot=$((slot + 1)); done
    fi
    [ "$slot" -lt $slots ] || { echo "Key slot $slot is invalid." >&2; exit 1; }
    [ ! -e "$disk/slots/$slot" ] || { echo "Key slot $slot is full, please select another one." >&2; exit 1; }
    step before-add
    cat "$3" >"$key.new"
    mv "$key.new" "$disk/slots/$slot"
    step after-add ;;
  luksKillSlot | luksRemoveKey)
    if [ "${FAKE_FAIL:-}" = remove ] || { [ "${FAKE_FAIL:-}" = remove-once ] && [ ! -e "$disk/failed" ]; }; then
      : >"$disk/failed"
      echo "Cannot write the header (fake)." >&2
      exit 1
    fi
    if [ "$1" = luksRemoveKey ]; then
      read_key
      slot=$(opens "$key") || exit 2
    else
      slot=$3
      [ -e "$disk/slots/$slot" ] || { echo "Keyslot $slot is not active." >&2; exit 1; }
      # The remaining key opens another slot, or this one when it is the last; a
      # batch run on a terminal asks for none, and an empty key file counts as none.
      if [ $batch = no ] || [ -n "$key_file" ] || [ ! -t 0 ]; then
        read_key
        if [ -s "$key" ]; then
          if [ "$(ls "$disk/slots" | wc -l)" = 1 ]; then
            opens "$key" "$slot" >/dev/null || exit 2
          else
            opens "$key" - "$slot" >/dev/null || exit 2
          fi
        fi
      fi
    fi
    step before-remove
    rm -f "$disk/slots/$slot"
    step after-remove ;;
  *) echo "fake cryptsetup: $1 unknown" >&2; exit 1 ;;
esac
exit 0
TOOL
  cat >"$1/bin/update-initramfs" <<TOOL
#!/bin/sh
disk='$1'
program='$2'
TOOL
  cat >>"$1/bin/update-initramfs" <<'TOOL'
[ "${FAKE_FAIL:-}" != refresh ] || { echo "E: mkinitramfs failure cpio (fake)" >&2; exit 1; }
[ "${FAKE_KILL:-}" != before-refresh ] || { kill -KILL "$PPID"; exit 137; }
echo "update-initramfs $*" >>"$disk/log"
echo "update-initramfs: Generating /boot/initrd.img-fake"
echo "W: Possible missing firmware (fake)" >&2
if [ "${FAKE_HOLD:-}" = refresh ]; then
  deadline=$(($(date +%s) + 300))
  until [ -e "$disk/go" ]; do
    [ "$(date +%s)" -lt $deadline ] || exit 1
    sleep 0.1
  done
fi
cp "$program" "$disk/boot-copy.new" && mv "$disk/boot-copy.new" "$disk/boot-copy"
[ "${FAKE_KILL:-}" != after-refresh ] || { kill -KILL "$PPID"; exit 137; }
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

# The slots as "N=KEY", one a line, by number: the owner's and the lock's told apart.
fake_slot_map() {
  n=0
  while [ $n -lt 32 ]; do
    [ ! -e "$1/slots/$n" ] || echo "$n=$(cat "$1/slots/$n")"
    n=$((n + 1))
  done
}

# shellcheck shell=sh
# Sourced by the QEMU tests after common.sh: a guest of a chosen Debian release,
# made with debootstrap from this machine's own mirror, with the package that fits
# it installed and its password set, and the guest's disk.
#
# TGW_GUEST_RELEASE chooses the release: 12 or 13 (or bookworm, trixie); by
# default this machine's own where it is one of them, else 13. The package is the
# build's own where this machine runs the guest's release; otherwise the build's
# sources are built again in a root of the guest's release (BUILD/guest-build-
# CODENAME, made once), so that the package needs the guest's own libraries.

guest_tools=$(cd "$(dirname "$0")" && pwd)

# Number, code name and the sound library's package (renamed in 13 for 64-bit time).
guest_releases="12:bookworm:libasound2 13:trixie:libasound2t64"

# The Debian release this machine runs, as a number.
host_release() {
  sed -n 's/^VERSION_ID=//p' /etc/os-release 2>/dev/null | tr -d '"'
}

# "NUMBER CODENAME SOUND" of a release given by number or code name, or nothing.
release_fields() {
  for each in $guest_releases; do
    case $each in "$1":* | *:"$1":*) echo "$each" | tr : ' '; return ;; esac
  done
}

# Sets guest_release, guest_codename and guest_sound.
choose_guest_release() {
  fields=$(release_fields "${TGW_GUEST_RELEASE:-$(host_release)}")
  if [ -z "$fields" ]; then
    [ -z "${TGW_GUEST_RELEASE:-}" ] ||
      fail "TGW_GUEST_RELEASE=$TGW_GUEST_RELEASE: guests are of Debian 12 or 13 (bookworm, trixie)"
    fields=$(release_fields 13)
  fi
  # shellcheck disable=SC2086
  set -- $fields
  guest_release=$1
  guest_codename=$2
  guest_sound=$3
}

# The suites a Debian mirror serves a release's main archive under.
debian_suites="buster bullseye bookworm trixie forky duke sid oldoldstable oldstable stable testing unstable"

# This machine's own Debian mirror (TGW_MIRROR overrides it): the first source of a
# Debian release's own suite with its main component in apt's sources, whether in
# the one-line form (sources.list, sources.list.d/*.list) or in deb822 files
# (sources.list.d/*.sources); ROOT (default /) is the system whose sources are read.
# debian_mirror [ROOT]
debian_mirror() {
  if [ -n "${TGW_MIRROR:-}" ]; then
    echo "$TGW_MIRROR"
    return
  fi
  apt_dir=${1:-}/etc/apt
  codename=$(sed -n 's/^VERSION_CODENAME=//p' "${1:-}/etc/os-release" 2>/dev/null | tr -d '"')
  for file in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    case $file in
      *.sources) form=deb822 ;;
      *) form=one-line ;;
    esac
    sources_in "$form" <"$file"
  done | awk -v suites="$debian_suites $codename" '
    BEGIN { n = split(suites, s, " "); for (i = 1; i <= n; i++) debian[s[i]] = 1 }
    $1 == "deb" && $2 ~ /^(https?|file):/ && debian[$3] && (" " $0 " ") ~ / main / { print $2; exit }'
}

# Each source of a sources file in FORM (one-line or deb822) as a line
# "TYPE URI SUITE COMPONENT...", one for each type, URI and suite of a deb822 entry.
sources_in() {
  awk -v form="$1" '
    function entry() {
      if (form == "deb822" && tolower(field["enabled"]) != "no") {
        nt = split(field["types"], t, " "); nu = split(field["uris"], u, " ")
        ns = split(field["suites"], s, " ")
        for (i = 1; i <= nt; i++) for (j = 1; j <= nu; j++) for (k = 1; k <= ns; k++)
          print t[i], u[j], s[k], field["components"]
      }
      delete field
    }
    { sub(/\r$/, "") }
    form == "one-line" {
      sub(/#.*/, "")
      # Options in brackets, spaces and all, stand between the type and the URI.
      gsub(/\[[^]]*\]/, "")
      if (NF >= 3) { $1 = $1; print }
      next
    }
    /^#/ { next }
    /^[ \t]*$/ { entry(); next }
    # A continuation line belongs to the field before it (a key block, say).
    /^[ \t]/ { next }
    {
      name = tolower($0); sub(/:.*/, "", name)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      field[name] = value
    }
    END { entry() }'
}

# A base system of the guest's release in BASE with the packages (comma
# separated), made once, and again when the packages asked for change (a base
# that did not record them is taken as it is). make_guest_base BASE PACKAGES
make_guest_base() {
  if [ -e "$1/.complete" ]; then
    made_with=$(cat "$1/.complete")
    [ -n "$made_with" ] && [ "$made_with" != "$2" ] || return 0
  fi
  mirror=$(debian_mirror /)
  [ -n "$mirror" ] || fail "no Debian mirror found; give one in TGW_MIRROR"
  note "debootstrap of Debian $guest_release ($guest_codename) into $1 from $mirror (once)"
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  debootstrap --variant=minbase --include="$2" "$guest_codename" "$1" "$mirror" >"$1.log" 2>&1 ||
    { tail -n 20 "$1.log" >&2; fail "debootstrap"; }
  echo "$2" >"$1/.complete"
}

# What building the package needs, in a root of the guest's release.
builder_packages=build-essential,cmake,pkg-config,libsodium-dev,libncurses-dev,libasound2-dev,zlib1g-dev
builder_packages=$builder_packages,dpkg-dev,file

# The Debian package of BUILD's sources for the guest's release, into the folder
# OUT. package_for_guest BUILD OUT
package_for_guest() {
  if [ "$(host_release)" = "$guest_release" ]; then
    make_package "$1" "$2"
    return
  fi
  builder="$1/guest-build-$guest_codename"
  sources=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt")
  [ -d "$sources" ] || fail "no sources of $1 found (CMakeCache.txt)"
  # Tests that run side by side make the root once and build in it one at a time.
  exec 6>"$builder.lock"
  flock 6
  make_guest_base "$builder" "$builder_packages"
  # The copy below takes the files git knows; a clone made elsewhere may sit on a
  # machine without git.
  need_tools git:git
  note "building the package in Debian $guest_release ($guest_codename)"
  # The files git keeps or would keep, their times kept, so that a build again is
  # a short one.
  rm -rf "$builder/src" "$builder/out"
  mkdir -p "$builder/src"
  (cd "$sources" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf -) | tar -C "$builder/src" -xf - ||
    fail "copying the sources of $sources"
  # A failure at the start of the pipe above leaves an empty tree, not an error.
  [ -f "$builder/src/CMakeLists.txt" ] || fail "copying the sources of $sources: none copied"
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt")
  # shellcheck disable=SC2016
  "$guest_tools/in_root.sh" "$builder" sh -c '
    cmake -S /src -B /build -DCMAKE_BUILD_TYPE="$1" -DTGW_TESTS=OFF &&
      cmake --build /build -j 6 && cd /build && cpack -G DEB -B /out' - "${type:-RelWithDebInfo}" \
    >"$builder.log" 2>&1 || { tail -n 30 "$builder.log" >&2; fail "building the package in $builder"; }
  mkdir -p "$2"
  cp "$builder"/out/tgwguard_*.deb "$2/"
  rm -rf "$builder/out"
  exec 6>&-
}

# Copies BASE to GUEST with the package for the guest installed and its password
# set (the guest's program, run in the guest's tree on this machine's terminal,
# saves into its own file). install_guest BUILD BASE GUEST PASSWORD
install_guest() {
  rm -rf "$3" "$3.package"
  package_for_guest "$1" "$3.package"
  cp -a "$2" "$3"
  cp "$3".package/tgwguard_*.deb "$3/tmp/tgwguard.deb"
  chroot "$3" dpkg -i /tmp/tgwguard.deb >"$3.dpkg.log" 2>&1 ||
    { cat "$3.dpkg.log" >&2; fail "dpkg -i in the guest"; }
  rm -rf "$3/tmp/tgwguard.deb" "$3.package"
  set_password "$guest_tools/in_root.sh $3 /usr/bin/tgwguard" "$4"
}

# The guest's disk in WORK (disk.img, 2 GB, ext4) made from the tree GUEST, with
# its kernel and initial ramdisk beside it (vmlinuz, initrd.img) for qemu to boot
# directly; the tree goes once it is in the disk. make_guest_image GUEST WORK
make_guest_image() {
  note "making the disk"
  kernel=$(ls "$1"/boot/vmlinuz-* 2>/dev/null | head -n 1)
  initrd=$(ls "$1"/boot/initrd.img-* 2>/dev/null | head -n 1)
  [ -n "$kernel" ] && [ -n "$initrd" ] || fail "no kernel or initial ramdisk in $1/boot"
  cp "$kernel" "$2/vmlinuz"
  cp "$initrd" "$2/initrd.img"
  rm -f "$2/disk.img"
  truncate -s 2G "$2/disk.img"
  mkfs.ext4 -q -F -d "$1" "$2/disk.img"
  rm -rf "$1"
}

# shellcheck shell=sh
# The "ends" boot of console_in_qemu.sh (sourced by it): a 1024x768 frame buffer,
# which no cell divides into 80x25. The lock's picture must sit in the console's
# middle: the black left over beside it differs by no more than a cell, read from
# the frame buffer's pixels and the console's font, and mended there after a
# message is written over it. Then the lock ends without the
# password twice: its unit masked and killed whole (none of its own steps runs;
# the lock's session leader first, so that the console hangs up and the lock
# ends unable to give anything back through it), and, started again, stopped. Each time the console must be left blank, in its
# own keyboard mode (not key codes) and with its own font. Quiet.

# Where the picture is in the console, as TOP LEFT, or nothing: each place that
# leaves it whole is tried. picture_place SCENARIO
picture_place() {
  size=$(head -n 1 "$work/screen.txt")
  columns=${size%x*}
  rows=${size#*x}
  top=0
  while [ "$top" -le $((rows - 25)) ]; do
    left=0
    while [ "$left" -le $((columns - 80)) ]; do
      if "$check" picture "$1" "$work/screen.hex" "$top" "$left" >/dev/null; then
        echo "$top $left"
        return
      fi
      left=$((left + 1))
    done
    top=$((top + 1))
  done
}

# The picture whole and centred on the frame buffer: margins in pixels from the
# frame buffer's size ($fb) and the font's cell ($font). picture_centred SCENARIO
picture_centred() {
  place=$(picture_place "$1")
  keep_screen "$1-centred"
  [ -n "$place" ] || { "$check" picture "$1" "$work/screen.hex"; echo "the picture is nowhere whole"; return 1; }
  top=${place% *}
  left=${place#* }
  width=${fb%x*}
  height=${fb#*x}
  cell_width=${font%%x*}
  cell_height=${font#*x}
  cell_height=${cell_height%%x*}
  left_black=$((left * cell_width))
  right_black=$((width - (left + 80) * cell_width))
  top_black=$((top * cell_height))
  bottom_black=$((height - (top + 25) * cell_height))
  echo "on $fb in cells of ${cell_width}x$cell_height: $left_black px black left, $right_black right," \
    "$top_black above, $bottom_black below"
  difference() { [ "$1" -ge "$2" ] && echo $(($1 - $2)) || echo $(($2 - $1)); }
  [ "$(difference $left_black $right_black)" -le "$cell_width" ] &&
    [ "$(difference $top_black $bottom_black)" -le "$cell_height" ]
}

# A message written over the picture: the picture whole again, where it was,
# within LIMIT seconds and without a key. mended_in_place LIMIT
mended_in_place() {
  ask scribble >/dev/null
  deadline=$(($(date +%s) + $1))
  until [ "$(take_screen; picture_place first)" = "$place" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || {
      keep_screen not-mended
      echo "the picture was not mended in place ($place)"
      return 1
    }
  done
  echo "the picture mended at $place"
}

# The console blank, its keyboard not in key codes and its own font back.
console_blank() {
  take_screen
  keep_screen "$1"
  if tail -n +2 "$work/screen.txt" | grep -q '[^[:space:]]'; then
    tail -n +2 "$work/screen.txt" | grep '[^[:space:]]' | head -n 3
    echo "the console is not blank"
    return 1
  fi
  echo "the console ($(head -n 1 "$work/screen.txt")) is blank"
}
keyboard_own() {
  ask keys
  echo "$(cat "$work/answer")"
  grep -q "mode=The_keyboard_is_in_Unicode" "$work/answer"
}

# Asks the probe to end or start the lock; the answer tells the units' states.
lock_unit() {
  ask "$1"
  echo "$1: $(cat "$work/answer")"
}

# Another mode may be tried: TGW_ENDS_VIDEO=1920x1080 TGW_ENDS_CELL=24x32.
ends_video=${TGW_ENDS_VIDEO:-1024x768}
ends_cell=${TGW_ENDS_CELL:-12x30}

ends_boot() {
  note "ends: booting on a $ends_video frame buffer, quiet ($accel)"
  boot_guest ends "quiet video=$ends_video"
  wait_for_text "Enter Password:" 900
  wait_for_frame_buffer "$ends_cell"
  wait_for_text "[░░░░░░░░░░░░░░░]" 120
  check_that "the picture whole and centred on the frame buffer" picture_centred first
  place=$(picture_place first)
  check_that "a message over the picture mended in its place without a key" mended_in_place 20
  check_that "the lock's unit masked and killed" lock_unit unseen-end
  check_that "the console blank after the unseen end" console_blank after-unseen-end
  check_that "the keyboard its own after the unseen end" keyboard_own
  ask font
  check_that "the console's own font after the unseen end" own_font_back "$(cat "$work/answer")"
  check_that "the lock's unit started again" lock_unit start
  wait_for_text "Enter Password:" 300
  wait_for_frame_buffer "$ends_cell"
  wait_for_text "[░░░░░░░░░░░░░░░]" 120
  check_that "the picture centred again" picture_centred first
  check_that "the lock's unit stopped" lock_unit stop
  check_that "the console blank after the stop" console_blank after-stop
  check_that "the keyboard its own after the stop" keyboard_own
  ask font
  check_that "the console's own font after the stop" own_font_back "$(cat "$work/answer")"
  if echo "$results" | grep -q '^FAIL ends'; then
    ask debug
    tr '|' '\n' <"$work/answer" >"$work/screens/ends-debug.txt"
  fi
  end_guest
}

#!/usr/bin/perl
# Copies standard input to standard output as it comes, less each ESC that a byte
# beyond ASCII follows. No escape sequence goes on so, but tmux skips the byte and
# takes what comes next as the sequence: ESC, "…", "POSIX" opens a device control
# string, and the pane shows nothing more. systemd 252 cuts a status line to the
# serial console's width in the middle of its colour sequence, just so.
#
#   COMMAND | tests/packaging/drop_stray_escapes.pl
use strict;
use warnings;

my $held = '';
while (sysread(STDIN, my $chunk, 4096)) {
  $chunk = $held . $chunk;
  # An ESC at the end waits for the byte after it.
  $held = $chunk =~ s/\e\z// ? "\e" : '';
  $chunk =~ s/\e(?=[\x80-\xff])//g;
  syswrite(STDOUT, $chunk) if length $chunk;
}
syswrite(STDOUT, $held) if length $held;

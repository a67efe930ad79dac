#!/usr/bin/env bash
# The magazine in a terminal, as a person drives it: retrace --terminal in a tmux pane of 80x25,
# keys sent to it, the pane read back. Through the intro, the editorial and into the main menu and
# an article, each screen at rest equals the text the headless run's `text` action writes for the
# same keys, the pane's colours are the DAC's, a pane too small is asked for room and one resized
# is drawn again, and the terminal's modes are given back after Ctrl+C, Ctrl+Z, SIGHUP (a dropped
# SSH link), SIGTERM and a crash. --terminal=plain writes the pages and
# the menu entries as lines without an escape sequence.
#   terminal_tmux.sh RETRACE
# Exits 77 when tmux is missing.
set -u
retrace=$(realpath "${1:?retrace}")
command -v tmux >/dev/null || exit 77
work=$(mktemp -d)
# A server of its own for each run: a server being killed takes the next client on its socket
# down with it.
runs=0
tm() { tmux -L "retrace-test-$$-$runs" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() {
    echo "terminal_tmux: $*" >&2
    echo "--- the pane:" >&2
    tm capture-pane -p -t t >&2 2>/dev/null
    exit 1
}

# Polls until the pane satisfies a test (a shell function of the pane's text in $pane), for at
# most 30 s.
wait_for() {
    local what=$1 test=$2 deadline=$((SECONDS + 30))
    while ((SECONDS < deadline)); do
        pane=$(tm capture-pane -p -t t) || fail "the tmux server has gone"
        if eval "$test"; then return 0; fi
        sleep 0.1
    done
    fail "no $what within 30 s"
}
shows() { [[ "$pane" == *"$1"* ]]; }
nl=$'\n'
blank() { [[ -z "${pane//[$'\n ']/}" ]]; }
# The pane equal to a text the headless run wrote (as lines, the pane's 25).
equals() { [ "$pane" == "$(cat "$1")" ]; }

# The headless run: the same keys, each screen's text written at rest.
cat >"$work/keys.txt" <<EOF
+1s Enter
+2s Enter
+1s Space
+3s text $work/menu.txt
+0 Down
+0.3s Enter
+1.5s text $work/articles.txt
+0.3s Enter
+2s text $work/article.txt
EOF
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$retrace" --headless --no-pixels --until 12 --keys "$work/keys.txt" 2>"$work/headless.err"
[ $? -eq 124 ] || { cat "$work/headless.err" >&2; exit 1; }
grep -q "Juke Box" "$work/menu.txt" || { echo "the headless menu: $(cat "$work/menu.txt")" >&2; exit 1; }

# A shell in the pane that notes the terminal's modes before and after each run, the run's sound
# through SDL's audio driver $1 (dummy: a device that takes the sound and plays it nowhere).
start() {
    tm kill-server 2>/dev/null
    runs=$((runs + 1))
    tm new-session -d -s t -x 80 -y 25 "bash --norc --noprofile"
    tm set-option -t t remain-on-exit on
    tm send-keys -t t "cd $work; export COLORTERM=truecolor ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=$1" Enter
    tm send-keys -t t "clear; stty -g >modes.before; rm -f code; echo RUN_BE\"\"GAN; sh -c 'echo \$\$ >pid; exec \"\$0\" --terminal' $retrace; echo \$? >code; stty -g >modes.after; echo RUN_EN\"\"DED" Enter
}
restored() {
    wait_for "end of the run" 'shows RUN_ENDED'
    [ "$(cat "$work/modes.before")" == "$(cat "$work/modes.after")" ] ||
        fail "$1: the terminal's modes are not given back"
    [ "$(tm display -p -t t '#{alternate_on} #{cursor_flag}')" == "0 1" ] ||
        fail "$1: the alternate screen or the hidden cursor is not given back"
    pane=$(tm capture-pane -p -t t)
    shows RUN_BEGAN || fail "$1: the screen from before the run is not back"
    [[ "$pane" == *RUN_BEGAN*RUN_ENDED* ]] || fail "$1: the run's messages are not after it"
}

start dummy
wait_for "intro picture" 'shows ▀'
tm send-keys -t t Enter
wait_for "black screen after the melt" 'blank'
tm send-keys -t t Enter
wait_for "editorial" 'shows editorial'
tm send-keys -t t Space
wait_for "main menu as the headless run shows it" "equals $work/menu.txt"
# Colours: the highlight on Juke Box white on blue, as the DAC gives colours 15 and 1.
colours=$(tm capture-pane -p -e -t t)
[[ "$colours" == *$'\e[38;2;255;255;255m\e[48;2;0;0;170mJuke Box'* ]] ||
    [[ "$colours" == *$'\e[38;2;255;255;255;48;2;0;0;170mJuke Box'* ]] ||
    fail "the highlight is not in the DAC's white on blue: $(grep -a 'Juke' <<<"$colours" | cat -v)"
tm send-keys -t t Down Enter
wait_for "articles menu as the headless run shows it" "equals $work/articles.txt"
tm send-keys -t t Enter
wait_for "article as the headless run shows it" "equals $work/article.txt"
# Too small: one line asks for room, and the magazine waits; larger: the screen in the middle;
# back to 80x25: the same screen at once.
tm resize-window -t t -x 70 -y 25
wait_for "request for room" 'shows "needs a terminal of at least 80x25; this one is 70x25."'
{ echo; sed 's/^./     &/' "$work/article.txt"; echo; } >"$work/article-centred.txt"
tm resize-window -t t -x 90 -y 27
wait_for "article in the middle of 90x27" "equals $work/article-centred.txt"
tm resize-window -t t -x 80 -y 25
wait_for "article redrawn at 80x25" "equals $work/article.txt"
tm send-keys -t t C-c
restored "Ctrl+C"
[ "$(cat "$work/code")" == 255 ] || fail "Ctrl+C ended with $(cat "$work/code"), not 255 as Ctrl+Break"
shows "audio" && fail "the sound device was not used"

# Ctrl+C where the magazine takes a Ctrl+Break as a key (the black screen after the melt): again,
# and the run ends at once, as on SIGINT.
start dummy
wait_for "intro picture" 'shows ▀'
tm send-keys -t t Enter
wait_for "black screen after the melt" 'blank'
tm send-keys -t t C-c
wait_for "editorial" 'shows editorial'
tm send-keys -t t C-c
restored "Ctrl+C twice"
[ "$(cat "$work/code")" == 130 ] || fail "Ctrl+C twice ended with $(cat "$work/code"), not 130"

# SIGHUP, as when the SSH link drops, and SIGTERM: the run ends cleanly at a frame, and says so;
# SIGABRT, as a crash: the terminal is given back from the signal's handler, and the signal ends
# the program as it would have. No sound device: the run is silent, and says so after it.
for end in HUP:129:"hung up" TERM:143:terminated ABRT:134:; do
    IFS=: read -r signal code said <<<"$end"
    start no-such-driver
    wait_for "intro picture" 'shows ▀'
    kill -"$signal" "$(cat "$work/pid")"
    restored "SIG$signal"
    [ "$(cat "$work/code")" == "$code" ] || fail "SIG$signal ended with $(cat "$work/code"), not $code"
    # What the run said on standard error, the terminal's, shows once the terminal is back.
    [ -z "$said" ] || shows "$said" || fail "SIG$signal: not said"
    shows "no audio device" || fail "SIG$signal: no word of the missing sound device"
done
# Ctrl+Z suspends, the terminal given back while the run is stopped, and fg takes it again (the
# run alone on its command line: a stopped job ends the rest of a line).
runs=$((runs + 1))
tm new-session -d -s t -x 80 -y 25 "bash --norc --noprofile"
tm send-keys -t t "cd $work; stty -g >modes.before; $retrace --terminal --no-sound" Enter
wait_for "intro picture" 'shows ▀'
tm send-keys -t t C-z
wait_for "stopped run" 'shows Stopped'
[ "$(tm display -p -t t '#{alternate_on} #{cursor_flag}')" == "0 1" ] ||
    fail "Ctrl+Z: the alternate screen or the hidden cursor is not given back"
tm send-keys -t t "stty -g >modes.stopped; fg; echo \$? >code; echo RUN_EN\"\"DED" Enter
wait_for "intro picture again" 'shows ▀'
[ "$(cat "$work/modes.before")" == "$(cat "$work/modes.stopped")" ] ||
    fail "Ctrl+Z: the terminal's modes are not given back"
tm send-keys -t t C-c
wait_for "end of the resumed run" 'shows RUN_ENDED'
[ "$(cat "$work/code")" == 255 ] || fail "the resumed run ended with $(cat "$work/code"), not 255"

# --terminal=plain: the pages and the entries the highlight moves to as plain lines, with not one
# escape sequence among the bytes the run writes.
runs=$((runs + 1))
tm new-session -d -s t -x 100 -y 50 "bash --norc --noprofile"
tm set-option -t t remain-on-exit on
tm pipe-pane -t t "cat >$work/plain.raw"
tm send-keys -t t "cd $work; stty -g >modes.before; rm -f code; echo RUN_BE\"\"GAN; $retrace --terminal=plain --no-sound; echo \$? >code; stty -g >modes.after; echo RUN_EN\"\"DED" Enter
wait_for "the picture's line" 'shows "(a picture)"'
# The second key comes during the melt: the magazine keeps it for the black screen after.
tm send-keys -t t Enter Enter
wait_for "editorial's text" 'shows "Hello, and welcome to the first issue of Retrace!"'
tm send-keys -t t Space
# A menu's page is read as its lit entry and its title, not its panels read across.
wait_for "main menu's page" 'shows "Juke Box, Main menu, 1 of 5"'
tm send-keys -t t Down
wait_for "highlighted entry alone on its line" '[ "$(grep -c "^Articles$" <<<"$pane")" == 1 ]'
tm send-keys -t t Escape
wait_for "exit picture's line" '[ "$(grep -c "^(a picture)$" <<<"$pane")" == 2 ]'
tm send-keys -t t Escape
wait_for "end of the plain run" 'shows RUN_ENDED'
[ "$(cat "$work/code")" == 1 ] || fail "the plain run ended with $(cat "$work/code"), not 1"
[ "$(cat "$work/modes.before")" == "$(cat "$work/modes.after")" ] ||
    fail "plain: the terminal's modes are not given back"
tm pipe-pane -t t
raw=$(cat "$work/plain.raw")
run_bytes=${raw#*RUN_BEGAN}
run_bytes=${run_bytes%%RUN_ENDED*}
[[ "$run_bytes" == *"Juke Box"* ]] || fail "plain: the run's bytes were not recorded"
[[ "$run_bytes" != *$'\e'* ]] || fail "plain: an escape sequence among the lines: $(grep -a $'\e' <<<"$run_bytes" | head -3 | cat -v)"
echo "terminal_tmux: ok"

#!/bin/sh
# Installs the build into a temporary DESTDIR and checks what an installed copy is: its
# files, the desktop entry, the MIME description, the man page, the shell completion, and
# the installed binary run with an empty home from the installed data.
# Usage: test_install.sh BUILD_DIR. Exits 77 (skipped) when a checking tool is missing.
set -eu
build=$1
for tool in desktop-file-validate xmllint update-mime-database man bash od cmp; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

root=$(mktemp -d /tmp/velmor-install-XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >"$root/install.log" || { cat "$root/install.log"; fail "cmake --install"; }
usr=$root/usr
share=$usr/share

for f in bin/velmor bin/velmor-cpm bin/velmor-disk bin/velmor-z80 share/velmor/velmor.ini share/velmor/velmor-dos.rom share/velmor/recolor-demo/demo.ini \
    share/man/man1/velmor.1 share/applications/velmor.desktop \
    share/icons/hicolor/scalable/apps/velmor.svg share/mime/packages/velmor.xml \
    share/bash-completion/completions/velmor; do
  [ -e "$usr/$f" ] || fail "not installed: $f"
done
for f in "$usr"/bin/*; do
  case ${f##*/} in velmor | velmor-*) ;; *) fail "a test helper is installed: $f" ;; esac
done

# Each PNG icon is a PNG of its folder's size (the IHDR width and height, big-endian).
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x$size/apps/velmor.png
  [ -f "$png" ] || fail "no $size px icon"
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  hi=$((size / 256)) lo=$((size % 256))
  [ "$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')" = " 0 0 $hi $lo 0 0 $hi $lo" ] || fail "$png is not $size px"
done

desktop=$share/applications/velmor.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
mime=$share/mime/packages/velmor.xml
xmllint --noout "$mime" || fail "xmllint"
# The desktop entry claims exactly the types the MIME description defines.
defined=$(grep -o 'mime-type type="[^"]*"' "$mime" | sed 's/.*="//; s/"$//' | sort)
claimed=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | grep . | sort)
[ -n "$defined" ] && [ "$defined" = "$claimed" ] || fail "MimeType= differs from the MIME types: $claimed"
# The MIME database takes the description whole: every type gets its glob, and the types
# with a signature their magic.
XDG_DATA_DIRS=$share update-mime-database "$share/mime" 2>"$root/mime.log" || fail "update-mime-database"
[ ! -s "$root/mime.log" ] || { cat "$root/mime.log"; fail "update-mime-database complained"; }
for type in $defined; do
  grep -q ":$type:\*\." "$share/mime/globs2" || fail "no glob for $type"
done
grep -q '^50:application/x-zx-spectrum-tzx:\*\.tzx$' "$share/mime/globs2" || fail "tzx glob"
for type in tzx csw scl fdi udi; do
  grep -aq "application/x-zx-spectrum-$type" "$share/mime/magic" || fail "no magic for $type"
done

# Each program's man page renders without warnings and lists every option of its --help.
for program in velmor velmor-cpm velmor-disk velmor-z80; do
  page=$share/man/man1/$program.1
  [ -f "$page" ] || fail "not installed: $page"
  man --warnings -E UTF-8 -l "$page" >"$root/man.txt" 2>"$root/man.log" || fail "man -l $program"
  [ ! -s "$root/man.log" ] || { cat "$root/man.log"; fail "$program: man page warnings"; }
  grep -q "^SYNOPSIS" "$root/man.txt" || fail "$program: no SYNOPSIS"
  for option in $("$usr/bin/$program" --help | grep -o -- ' --[a-z-]*'); do
    grep -q -- "$option" "$root/man.txt" || fail "$program: the man page lacks $option"
  done
done

# Completion: options from --help, nothing offered for a number.
complete_line() {
  PATH=$usr/bin:$PATH bash -c '. "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _velmor; echo "${COMPREPLY[*]}"' \
    "$share/bash-completion/completions/velmor" "$@"
}
[ "$(complete_line velmor --he)" = "--headless --help" ] || fail "completion of --he: $(complete_line velmor --he)"
[ "$(complete_line velmor --frames '')" = "" ] || fail "completion after --frames"
[ "$(complete_line velmor -- --he)" = "" ] || fail "completion after --"
mkdir "$root/packs" "$root/packs/one"
[ "$(cd "$root/packs" && complete_line velmor --recolor o)" = "one" ] || fail "completion after --recolor"

"$usr/bin/velmor" --version | head -1 | grep -q '^velmor [0-9]' || fail "--version"

# The installed binary on an empty home: the default configuration is copied to the user's
# folder, and what Velmor writes on its own goes to the user's data folder, nowhere else.
run_installed() {  # HOME, then velmor's arguments
  home=$1
  shift
  mkdir -p "$home"
  env -i HOME="$home" PATH=/usr/bin:/bin ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} \
    ${XDG_DIRS:+XDG_DATA_DIRS=$XDG_DIRS} "$usr/bin/velmor" "$@" >"$root/run.log" 2>&1 ||
    { cat "$root/run.log"; fail "the installed velmor $*"; }
}
touch "$root/stamp"
XDG_DIRS=$share run_installed "$root/home" --headless --frames 150 --screenshot "$root/shot.scr"
config=$root/home/.config/velmor/velmor.ini
cmp -s "$config" "$share/velmor/velmor.ini" || fail "the default configuration was not copied"
grep -q "ini: $config" "$root/run.log" || fail "not read from the user's folder: $(cat "$root/run.log")"
grep -q "first run" "$root/run.log" || fail "the copy is not reported"
grep -q "free DOS: no TR-DOS ROM" "$root/run.log" || fail "the free DOS page is not found: $(cat "$root/run.log")"
[ "$(wc -c <"$root/shot.scr")" -eq 6912 ] || fail "no screenshot"
data=$root/home/.local/share/velmor
for f in CMOS NVRAM bpx.ini; do
  [ -f "$data/$f" ] || fail "$f is not in the data folder"
  [ ! -e "$root/home/.config/velmor/$f" ] || fail "$f is in the configuration folder"
done
[ -z "$(find "$usr" -newer "$root/stamp" ! -path "$share/mime/*")" ] || fail "wrote into the installation"
# A second run reads the user's copy; one without XDG_DATA_DIRS finds the copy's own data.
XDG_DIRS= run_installed "$root/home" --headless --frames 1
! grep -q "first run" "$root/run.log" || fail "copied again"
# The breakpoints are read where they are written: the data folder's stop the next run.
echo "x0=0x0000" >"$data/bpx.ini"
XDG_DIRS= run_installed "$root/home" --headless --frames 50
grep -q " pc:0000" "$root/run.log" || fail "the data folder's bpx.ini was not read: $(cat "$root/run.log")"
grep -qx "x0=0x0000" "$data/bpx.ini" || fail "bpx.ini was not written back"
XDG_DIRS= run_installed "$root/home2" --headless --frames 1
cmp -s "$root/home2/.config/velmor/velmor.ini" "$share/velmor/velmor.ini" || fail "own data not found"
# A configuration of the installed data finds what it names there: the recolor demo's pack.
demo=$share/velmor/recolor-demo
XDG_DIRS= run_installed "$root/home" --headless --frames 1 -i "$demo/demo.ini" "$demo/demo.tap"
! grep -q "settings.txt not found" "$root/run.log" || fail "the demo's pack is not found: $(cat "$root/run.log")"
grep -q "$demo/demo.ini" "$root/run.log" || fail "not the demo's configuration"
echo "install: all checks passed"

#!/usr/bin/env bash
# Keeps the layers apart. Two checks, each finding printed as "file:line: what";
# the script fails when there is any:
#  1. Only platform/ touches SDL or the operating system: backend headers, OS
#     headers and OS calls in the other layers' sources are listed.
#     tests/, tools/, bench/, fuzz/ and server/ may use them freely.
#  2. Includes go down the library graph: the table of libraries in
#     docs/architecture.md ("Layers and libraries": library, folder, the
#     libraries it links) says which folders a library's sources may include
#     from (its own, and every library it links, directly or through
#     another). An include of a header of any other library's folder is
#     listed.
# usage: check-layers.sh [ROOT]   (default: the checkout holding this script)
set -euo pipefail
if [ $# -gt 0 ]; then
    cd "$1"
else
    cd "$(dirname "$0")/.."
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
    all=$(git ls-files --cached --others --exclude-standard -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
    all=$(find . \( -name '.git' -o -name 'build*' \) -prune -o \
        \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||')
fi
files=$(printf '%s\n' "$all" | grep -vE '^(platform|tests|tools|bench|fuzz|server|build[^/]*)/' || true)

out=$(mktemp)
trap 'rm -f "$out"' EXIT

# --- 1. SDL and the operating system ---
# shellcheck disable=SC2086
[ -z "$files" ] || printf '%s\n' $files | perl -ne '
    chomp; my $file = $_; next unless -f $file;
    open(my $fh, "<", $file) or next;
    my $inBlock = 0;
    while (my $line = <$fh>) {
        # Comments and string literals do not count.
        my $code = $line;
        if ($inBlock) { if ($code =~ s{^.*?\*/}{}) { $inBlock = 0 } else { next } }
        $code =~ s{/\*.*?\*/}{}g;
        if ($code =~ s{/\*.*$}{}) { $inBlock = 1 }
        $code =~ s{"(?:\\.|[^"\\])*"}{""}g unless $code =~ /^\s*#\s*include/;
        $code =~ s{//.*$}{};
        if ($code =~ /^\s*#\s*include\s*[<"]((?:SDL2?\/)?SDL[^>"]*|unistd\.h|sys\/[^>"]+|fcntl\.h|dlfcn\.h|pthread\.h|poll\.h|dirent\.h|termios\.h|spawn\.h|signal\.h|csignal|windows\.h)[>"]/) {
            print "$file:$.: OS or SDL header <$1> outside platform/\n";
        }
        while ($code =~ /(?<![\w.>])((?:std)?::)?(getenv|secure_getenv|setenv|unsetenv|putenv|fork|vfork|execl|execlp|execle|execv|execvp|execve|execvpe|posix_spawnp?|popen|pclose|system|ftruncate|truncate|fsync|fdatasync|fileno|mmap|munmap|dlopen|dlsym|kill|waitpid|pipe|pipe2|dup|dup2|isatty|getpid|chdir|sigaction|signal|usleep|nanosleep)\s*\(/g) {
            print "$file:$.: OS call $2() outside platform/\n";
        }
        while ($code =~ /\b(SDL_\w+)/g) {
            print "$file:$.: SDL name $1 outside platform/\n";
        }
    }
    close($fh);
' > "$out" || true
sdl=$(wc -l < "$out")

# --- 2. Includes down the library graph ---
doc=docs/architecture.md
if [ ! -f "$doc" ]; then
    echo "check-layers: $doc is missing: no library graph to check the includes against" >&2
    exit 1
fi
# shellcheck disable=SC2086
printf '%s\n' $all | perl -e '
    my $doc = shift;
    # The table is the first fenced block of the section "Layers and
    # libraries": "al_NAME  FOLDER  LINKS...  WHAT IT HOLDS", a row going on
    # in indented lines; only the al_ names count as links.
    open(my $d, "<", $doc) or die "cannot read $doc\n";
    my ($section, $block, $last) = (0, 0, undef);
    my (%folder, %links);
    while (my $l = <$d>) {
        if ($l =~ /^##\s/) { last if $section; $section = $l =~ /^##\s+Layers and libraries/; next }
        next unless $section;
        if ($l =~ /^```/) { last if $block; $block = 1; next }
        next unless $block;
        if ($l =~ /^(al_\w+)\s+(\S+)\s+(.*)$/) {
            $last = $1;
            $folder{$last} = $2;
            $links{$last} = [ $3 =~ /\b(al_\w+)/g ];
        } elsif (defined $last && $l =~ /^\s+\S/) {
            push @{$links{$last}}, ($l =~ /\b(al_\w+)/g);
        }
    }
    close($d);
    die "no library table found in $doc\n" unless %folder;
    # Everything a library may include from: itself and what it links, transitively.
    my %reach;
    for my $lib (keys %folder) {
        my %seen = ($lib => 1);
        my @todo = ($lib);
        while (@todo) {
            for my $n (@{$links{shift @todo} || []}) {
                next if $seen{$n}++;
                push @todo, $n;
            }
        }
        $reach{$lib} = \%seen;
    }
    # The library owning a path: the longest folder that holds it.
    my @byLength = sort { length($folder{$b}) <=> length($folder{$a}) } keys %folder;
    sub owner { my $p = shift; for (@byLength) { return $_ if index($p, "$folder{$_}/") == 0 } return undef }
    while (my $file = <STDIN>) {
        chomp $file;
        next unless -f $file;
        my $own = owner($file);
        next unless defined $own;
        open(my $fh, "<", $file) or next;
        while (my $line = <$fh>) {
            next unless $line =~ /^\s*#\s*include\s*"([^"]+)"/;
            my $to = owner($1);
            next if !defined $to || $reach{$own}{$to};
            print "$file:$.: includes \"$1\" of $to ($folder{$to}/), which $own ($folder{$own}/) does not link\n";
        }
        close($fh);
    }
' "$doc" >> "$out"

if [ -s "$out" ]; then
    cat "$out" >&2
    inc=$(( $(wc -l < "$out") - sdl ))
    [ "$sdl" -eq 0 ] || echo "check-layers: $sdl use(s) of SDL or the OS outside platform/;" \
        "move each behind a function in platform/ and call that instead" >&2
    [ "$inc" -eq 0 ] || echo "check-layers: $inc include(s) up or across the library graph of $doc;" \
        "move the code down to a library both may use, or pass what is needed in from above" >&2
    exit 1
fi

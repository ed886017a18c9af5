#!/usr/bin/env bash
# Only platform/ touches SDL or the operating system. This check lists every
# backend header, OS header and OS call found in the other layers' sources,
# one line per finding as "file:line: what", and fails when there is any.
# tests/, tools/, bench/, fuzz/ and server/ may use them freely.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files --cached --others --exclude-standard -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
    files=$(find . \( -name '.git' -o -name 'build*' \) -prune -o \
        \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||')
fi
files=$(printf '%s\n' "$files" | grep -vE '^(platform|tests|tools|bench|fuzz|server|build[^/]*)/' || true)
[ -n "$files" ] || exit 0

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# shellcheck disable=SC2086
printf '%s\n' $files | perl -ne '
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

if [ -s "$out" ]; then
    cat "$out" >&2
    echo "check-layers: $(wc -l < "$out") use(s) of SDL or the OS outside platform/;" \
         "move each behind a function in platform/ and call that instead" >&2
    exit 1
fi

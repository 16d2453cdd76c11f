#!/usr/bin/env bash
# Fails (exit 1, naming file and line) when a library source outside the platform layer includes a
# header of the operating system: code above the platform layer must compile unchanged on another
# system. The platform layer's files are those the configure step listed from cmake/Layers.cmake.
#   check-platform-calls.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail
build=${1:?usage: check-platform-calls.sh BUILD_DIR [SOURCE_DIR]}
source=${2:-$(dirname "$0")/..}
list=$build/layers/qv_platform.files
if [ ! -r "$list" ]; then
    echo "check-platform-calls: $list not found (configure the build first)" >&2
    exit 2
fi
declare -A platform
while IFS= read -r file; do
    [ -n "$file" ] && platform[$file]=1
done <"$list"

# POSIX and Linux headers, then Win32 ones (any case: Windows file names are not case-sensitive).
posix='unistd|fcntl|dlfcn|pthread|execinfo|link|elf|dirent|pwd|grp|signal|syslog|termios|poll|sched|netdb'
posix+='|spawn|semaphore|ifaddrs|utmp|utmpx|wordexp|glob|fnmatch|ftw|mqueue|aio|libgen|ucontext|getopt'
windows='windows|winbase|winnt|windef|winuser|winsock|winsock2|ws2tcpip|iphlpapi|winreg|winternl|ntstatus'
windows+='|bcrypt|wincrypt|wintrust|softpub|mscat|ncrypt|sddl|aclapi|accctrl|lmcons|shlobj|shlwapi|shellapi'
windows+='|objbase|combaseapi|oleauto|ole2|unknwn|comdef|comutil|atlbase|wbemidl|processthreadsapi'
windows+='|processenv|fileapi|handleapi|synchapi|sysinfoapi|libloaderapi|memoryapi|errhandlingapi|securitybaseapi'
windows+='|evntprov|evntrace|psapi|tlhelp32|dbghelp|imagehlp|io|direct|process|share|tchar|crtdbg'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]((${posix}|${windows})\\.h|(sys|linux|asm|bits|netinet|arpa|net)/[^>\"]*)[>\"]"

status=0 checked=0
cd "$source"
while IFS= read -r -d '' file; do
    file=${file#./}
    [ -n "${platform[$file]:-}" ] && continue
    checked=$((checked + 1))
    if grep -nHiE "$pattern" "$file"; then
        status=1
    fi
done < <(find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.inl' \) -print0 | sort -z)
if [ "$status" -ne 0 ]; then
    echo "check-platform-calls: the files above include operating-system headers outside the platform layer" \
        "(cmake/Layers.cmake): call the system through QVWin32 instead" >&2
else
    echo "check-platform-calls: no operating-system header in the $checked library files above the platform layer"
fi
exit "$status"

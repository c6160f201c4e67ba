# Shell helpers for the checks that read src/parts.txt (sourced by them).
#
# read_parts SRC_DIR: reads SRC_DIR/parts.txt (SRC_DIR made absolute into
#   parts_src); status 2, with a message, when there is none.
# part_of PATH: prints the part PATH (relative to src/) belongs to: the part
#   naming the file itself, or a folder it lies directly in; nothing if none.
# part_files PART: prints the .h and .cpp files of PART, one absolute path a
#   line: those its folders hold and the files it names.
# check_includes HANDLER FILE...: calls HANDLER system NAME for each
#   #include <NAME> of the files, HANDLER quoted NAME for each #include "NAME";
#   any other #include is a problem. HANDLER reports one with include_problem.
# include_problem MESSAGE: reports the include being checked as FILE:LINE:
#   MESSAGE (FILE relative to src/), and counts it in include_problems.

parts_src=''
parts_names=()  # entry i: parts_names[i] PATH parts_paths[i]
parts_paths=()

read_parts() {
    if [[ ! -d $1 ]]; then
        echo "${0##*/}: no such folder: $1" >&2
        return 2
    fi
    parts_src=$(cd "$1" && pwd)
    if [[ ! -f $parts_src/parts.txt ]]; then
        echo "${0##*/}: $parts_src/parts.txt: no such file" >&2
        return 2
    fi
    local part entry rest
    parts_names=()
    parts_paths=()
    while read -r part entry rest; do
        [[ -n $entry && -z $rest ]] || continue
        parts_names+=("$part")
        parts_paths+=("$entry")
    done < <(sed -e 's/#.*//' "$parts_src/parts.txt")
}

part_of() {
    local i entry
    for i in "${!parts_paths[@]}"; do
        entry=${parts_paths[i]}
        if [[ $1 == "$entry" || ($entry == */ && $1 == "$entry"* && $1 != "$entry"*/*) ]]; then
            echo "${parts_names[i]}"
            return 0
        fi
    done
}

part_files() {
    local i entry file
    for i in "${!parts_paths[@]}"; do
        [[ ${parts_names[i]} == "$1" ]] || continue
        entry=${parts_paths[i]}
        if [[ $entry == */ ]]; then
            for file in "$parts_src/$entry"*.h "$parts_src/$entry"*.cpp; do
                [[ -f $file ]] && echo "$file"
            done
        elif [[ $entry == *.h || $entry == *.cpp ]]; then
            echo "$parts_src/$entry"
        fi
    done
}

include_problems=0
include_file=''
include_line=0

include_problem() {
    echo "${include_file#"$parts_src"/}:$include_line: $1" >&2
    include_problems=$((include_problems + 1))
}

check_includes() {
    local handler=$1 line target
    local include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*(.*)$'
    local system_re='^<([^>]+)>' quoted_re='^"([^"]+)"'
    shift
    for include_file in "$@"; do
        include_line=0
        while IFS= read -r line || [[ -n $line ]]; do
            include_line=$((include_line + 1))
            [[ $line =~ $include_re ]] || continue
            target=${BASH_REMATCH[1]}
            if [[ $target =~ $system_re ]]; then
                "$handler" system "${BASH_REMATCH[1]}"
            elif [[ $target =~ $quoted_re ]]; then
                "$handler" quoted "${BASH_REMATCH[1]}"
            else
                include_problem "unrecognised include: $target"
            fi
        done <"$include_file"
    done
}

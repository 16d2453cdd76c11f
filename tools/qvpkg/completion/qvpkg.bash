# bash completion for qvpkg: commands, the catalog subcommands, each command's options, and files or
# folders where an option takes a path. Installed as share/bash-completion/completions/qvpkg.

_qvpkg_global_options="-h --help --help-all --version --trace-level --trace-log --json -q --quiet"
_qvpkg_initialisation_options="--catalog --custom --vendor-files --support-files --verify-support-files --deployment-id"
_qvpkg_catalog_writing_options="--out --sign-cert --sign-key --sig --deployer-core"

# The options of one command ("catalog make" for a subcommand).
_qvpkg_command_options()
{
    case $1 in
    patches) echo "$_qvpkg_initialisation_options --patch" ;;
    build) echo "$_qvpkg_initialisation_options --request --out --requests --out-dir --shard --jobs" ;;
    check-signature) echo "$_qvpkg_initialisation_options --patch" ;;
    extract-interpreter) echo "--catalog --to" ;;
    inspect) echo "--part --tables --extract" ;;
    "catalog make") echo "$_qvpkg_catalog_writing_options" ;;
    "catalog synth") echo "--patches $_qvpkg_catalog_writing_options" ;;
    esac
}

# Fills COMPREPLY with the words of the blank-separated list $1 that begin with $2.
_qvpkg_offer()
{
    local words=$1 IFS=$'\n'
    # shellcheck disable=SC2207 # compgen prints one word per line; IFS is a newline here
    COMPREPLY=($(compgen -W "${words// /$'\n'}" -- "$2"))
}

# Fills COMPREPLY with paths (-f files and folders, -d folders only) that begin with $2.
_qvpkg_paths()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    # shellcheck disable=SC2207
    COMPREPLY=($(compgen "$1" -- "$2"))
}

_qvpkg()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--out=pac" arrives as "--out" "=" "pac" since "=" breaks words.
    if [[ $cur == = ]]; then
        cur=""
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # The command (and the catalog subcommand) among the words before the cursor; option values
    # are skipped so that a value is not taken for a command.
    local command="" word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --trace-level | --trace-log) ((i++)) ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then
                command=$word
            elif [[ $command == catalog ]]; then
                command="catalog $word"
            fi
            ;;
        esac
    done

    case $prev in
    --trace-log | --catalog | --custom | --request | --out | --sign-cert | --sign-key | --deployer-core)
        _qvpkg_paths -f "$cur"
        return
        ;;
    --vendor-files | --support-files | --requests | --out-dir | --to | --extract)
        _qvpkg_paths -d "$cur"
        return
        ;;
    --sig)
        _qvpkg_offer "p7s bin" "$cur"
        return
        ;;
    --trace-level | --deployment-id | --patch | --shard | --jobs | --part | --patches)
        # A value the user must supply: nothing to offer.
        COMPREPLY=()
        return
        ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _qvpkg_offer "$_qvpkg_global_options" "$cur"
        else
            _qvpkg_offer "patches build check-signature extract-interpreter inspect catalog" "$cur"
        fi
        return
    fi
    if [[ $command == catalog ]]; then
        if [[ $cur == -* ]]; then
            _qvpkg_offer "-h --help --help-all" "$cur"
        else
            _qvpkg_offer "make synth" "$cur"
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        _qvpkg_offer "$(_qvpkg_command_options "$command") $_qvpkg_global_options" "$cur"
        return
    fi
    # The positional arguments: vendor files, a package or catalog, a description.
    case $command in
    check-signature | inspect | "catalog make") _qvpkg_paths -f "$cur" ;;
    *) _qvpkg_offer "$(_qvpkg_command_options "$command")" "$cur" ;;
    esac
}

complete -F _qvpkg qvpkg

# bash completion for spedora-cli: its options, the three commands, then host names and local
# file names where the command line takes them. Remote names are left to the user.

_spedora_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # "--port=21" reaches us as "--port" "=" "21".
    [[ $prev == = ]] && prev=${COMP_WORDS[COMP_CWORD - 2]}
    case $prev in
    -p | --port | -u | --user | -t | --timeout | --retries | --parallel | --pin-sha256) return 0 ;;
    --netrc-file)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    --tls)
        mapfile -t COMPREPLY < <(compgen -W "auto require implicit off" -- "$cur")
        return 0
        ;;
    --verify)
        mapfile -t COMPREPLY < <(compgen -W "auto require off" -- "$cur")
        return 0
        ;;
    --ca-file)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    esac

    local operands=() word i optionsEnded=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $optionsEnded ]]; then
            case $word in
            --) optionsEnded=1; continue ;;
            -p | --port | -u | --user | -t | --timeout | --tls | --pin-sha256 | --ca-file | \
                --netrc-file | --verify | --retries | --parallel)
                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
                ((i++))
                continue
                ;;
            -?*) continue ;;
            esac
        fi
        operands+=("$word")
    done

    if [[ -z $optionsEnded && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "-p --port --passive --active -u --user -t --timeout
            --retries --resume --no-resume -r --recursive --parallel -v --verbose -q --quiet -h --help --version --tls --ca-file
            --pin-sha256 --insecure --netrc-file --no-netrc --verify --raw" -- "$cur")
        return 0
    fi

    local local_file=
    case ${#operands[@]}:${operands[0]} in
    0:*) mapfile -t COMPREPLY < <(compgen -W "send receive list" -- "$cur") ;;
    1:send | 1:receive | 1:list) mapfile -t COMPREPLY < <(compgen -A hostname -- "$cur") ;;
    2:send | 3:receive) local_file=1 ;;
    *:send) [[ ${operands[1]} != *://* ]] && local_file=1 ;; # send LOCAL_PATH... URL/
    esac
    if [[ -n $local_file ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}
complete -F _spedora_cli spedora-cli

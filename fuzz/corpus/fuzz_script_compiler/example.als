
script 1

block double            # answers twice the value below it
    dup
    mul _, 2
    ret
endblock

scene a01 date 1101 time 1000 limit 1102 1800
    bgcommit 1001, 1
    set s0 = "ミナ"
    text "【%s0】"
    text "雨が降っている。\n今日で%v0日目。"
    click
    push 21
    callname "double"
    set v1 = _                     # 42
    drop                           # the argument
    choice "残る", "帰る", "", ""
    jnz home, _ == 1
    text "もう少しここにいよう。"
    click
    stop
home:
    gotoscene "a02"

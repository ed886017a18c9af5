# Prologue: the first day. Script 1 holds the opening scenes.
script 1

# A small helper kept in this script: answers the value on the stack plus 10.
# The argument stays where the caller put it; the answer is left above it.
block addten
    dup
    add _, 10
    ret
endblock

scene a01 date 1101 time 1000
    setkind 2
    bgcommit 1001, 1
    setrain 120
    textspeed 100
    text "【ユウ】"
    text "雨の音が　聞こえる。\n今日は%v0日目。"
    click
    set v0 = 3
    set s0 = "ミナ"
    text "%s0が窓の外を見ていた。\pもう%v0日も降り続いている。"
    click
    # greet lives in script 2; it answers above the argument it was given
    push 5
    callname "scr0002::greet"
    set v1 = _
    drop
    choice "傘を貸す", "一緒に帰る", "", ""
    set v2 = _
    jnz lend, v2 == 0
    set f1 = 1
    text "二人で帰ることにした。"
    jmp after
lend:
    set f2 = 1
    text "傘を貸した。"
after:
    click
    chr 12, 1
    chr 20, 0
    commit 0
    addminutes 90
    rainup 0
    gotoscene "a02"

scene a02 date 1102 time 0800 limit 1105 1800
    push 32
    call helper
    set v3 = _
    drop
    adddays 10
    map
    set v4 = _
    text "%r%v4番へ向かう。"
    click
    stop

helper:
    callname "addten"
    ret

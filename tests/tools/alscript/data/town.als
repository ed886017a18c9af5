# Town: the second script. Its blocks are called by name from the prologue.
script 2

# Greets, and answers twice the value its caller left on the stack.
block greet
    text "【ミナ】"
    text "こんにちは、%s0です。"
    click
    dup
    mul _, 2
    ret
endblock

scene b01 date 1201 time 1730
    set r = 7
    text "町の広場。時計は%rを指している。"
    perform 103
    set v5 = _
    stop

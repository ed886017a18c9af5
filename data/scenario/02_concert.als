# 雨音と琥珀の灯 — part two: the lantern festival, the concert at the café
# (a performance of song AL01 "ランタンの小道"; its gauge decides how the
# evening goes) and the first snow by the lantern tower.
#
# Pictures: 501/701 the festival street (left and right halves), 1040 the
# café, 20 the lantern lane, 502/802 the lantern tower (upper and lower
# halves). Effects: 2 café door bell, 9 applause, 11 a piano phrase.
# Music: 1 灯りの鈴, 2 宵のワルツ, 4 祭りの足音.
script 2

# The concert day: the festival street at dusk, then the café.
scene a04 date 1027 time 1630
    setkind 0
    setrain 0
    bgm 4, 1
    bgcommit 501, 1
    place 4
    text "\p土曜日。\n雨はうそのように上がり、\n町は灯りまつりの支度でにぎわっていた。"
    click
    bgcommit 701, 3
    text "\p通りの両側に屋台が並び、\n軒から軒へ、提灯の列がわたされている。\n子どもたちの笑い声が、坂をかけおりていく。"
    click
    text "\p最後の一節は、ゆうべ書きあがった。\n川の雨の拍子と、祖母の歌と。\nふたつをつないだら、曲は自然に終わった。"
    click
    bgmfadeout
    settime 1750
    bgcommit 1040, 16
    place 2
    se 2
    text "\p琥珀灯の中は、もういっぱいだった。\n近所の人たち、常連さん、\n通りがかりの旅の人まで。"
    click
    chrshow 301, 1, 2
    chrshow 201, 2, 2
    chrshow 101, 1, 2
    voice 3002
    text "\p【コン】\n「さあ、アカリさん、出番ですよ。\n　灯りは、ぜんぶともしておきました」"
    click
    text "\p【アカリ】\n「うん……。手が、ちょっとふるえてる」"
    click
    jz noumbrella, f10
    chrshow 202, 2, 0
    text "\p【ソラ】\n「大丈夫。あの日の傘の中みたいに、\n　雨の音を思い出せばいい」"
    click
    jmp ready
noumbrella:
    chrshow 202, 2, 0
    text "\p【ソラ】\n「大丈夫。雨の中を走っていけるんだ。\n　ピアノくらい、どうってことないさ」"
    click
ready:
    chrshow 201, 2, 0
    text "\pアカリは深呼吸をひとつして、\n店の奥の古いピアノの前に座った。"
    click
    se 11
    text "\p鍵盤に指をのせる。\n店じゅうが、しんと静まりかえった。"
    click
    # The performance: song 1 for event 1. Its gauge comes back (0..59).
    perform 101
    set v20 = _
    unlocksong 1
    jnz cleared, v20 >= 40
    set f30 = 0
    text "\p途中で一度、指がもつれた。\n頭の中がまっしろになりかけたとき、\nコンが小さく手拍子をはじめた。"
    click
    text "\pソラが、それに続いた。\nやがて店じゅうの手拍子が、\n雨の拍子のように曲を支えてくれた。"
    click
    se 9
    text "\p最後の和音が消えると、\nあたたかい拍手がわきおこった。"
    click
    chrshow 102, 1, 0
    text "\p【アカリ】\n「……ひとりの音じゃ、だめなんだ。\n　おばあちゃん、ほんとうだったね」"
    click
    jmp after
cleared:
    set f30 = 1
    se 9
    text "\p最後の和音が、提灯の灯りの中に\nゆっくりと溶けていった。\n一瞬の静けさのあと、拍手が店をゆらした。"
    click
    chrshow 302, 0, 0
    text "\p【コン】\n「ブラボー！　ブラボーですよ、\n　アカリさん！」"
    click
    chrshow 102, 1, 0
    text "\p【アカリ】\n「ちゃんと……終われた。\n　みんなが聞いてくれたからだよ」"
    click
after:
    chrshow 202, 2, 0
    text "\p【ソラ】\n「いい曲だった。\n　この町の、雨の日の曲だ」"
    click
    chrclear
    gotoscene "a05"

# After the concert: the rain has turned to snow by the lantern tower.
scene a05 date 1027 time 2130
    setkind 3
    bgm 1, 1
    bgcommit 20, 15
    place 1
    se 2
    text "\p店を出ると、空気がきんと冷えていた。\n提灯の明かりの中を、\n白いものがふわりと舞っている。"
    click
    chrshow 101, 1, 2
    text "\p【アカリ】\n「雪……！　まだ十月なのに」"
    click
    chrshow 201, 2, 2
    text "\p【ソラ】\n「山の町は、冬が早いからな。\n　初雪だ」"
    click
    text "\p通りの先では、まつりの締めくくりに\n灯籠塔の明かりがともされていた。\n三人は、そろって見上げた。"
    click
    chrclear
    bgcommit 502, 1
    text "\p塔のてっぺんから足もとまで、\n何百もの提灯が、雪の中で\nゆっくりとまたたいている。"
    click
    bgcommit 802, 1
    chrshow 301, 1, 2
    text "\p【コン】\n「来年も、再来年も。\n　この店で、弾いてくださいね」"
    click
    chrshow 101, 0, 2
    text "\p【アカリ】\n「うん。今度は、雪の曲を書くよ」"
    click
    text "\p雪は、朝まで降りつづいた。\nけれど琥珀灯の窓には、\n夜どおし灯りがともっていた。"
    click
    chrclear
    bgmfadeout
    blackcommit 1
    jz sad, f30
    ending 0
    stop
sad:
    ending 1
    stop

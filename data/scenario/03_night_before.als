# 雨音と琥珀の灯 — the second opening: the night before, from the café,
# then the story from its first scene.
script 3

scene t01 date 1022 time 2230
    setkind 2
    setrain 60
    bgcommit 1040, 1
    place 2
    bgm 2, 1
    text "\p雨の夜の喫茶「琥珀灯」。\n最後のお客さんが帰ったあとも、\n窓辺の提灯だけは、消さずにおく。"
    click
    chrshow 302, 1, 2
    text "\p【コン】\n「こうしておけば、雨の中を歩く人が\n　ちょっとだけ、さみしくないでしょう」"
    click
    text "\pコンは丸い窓の外をながめた。\n通りの向こう、古本屋の二階に、\nまだ小さな明かりがついている。"
    click
    chrshow 301, 1, 0
    text "\p【コン】\n「土曜日が、たのしみですね」"
    click
    chrclear
    bgmfadeout
    blackcommit 1
    gotoscene "a01"

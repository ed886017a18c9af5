# 雨音と琥珀の灯 — part one: the rainy evening, the café, the search for
# the last phrase of Akari's song.
#
# Pictures: 20 the lantern lane, 30 the river, 1040 the café (indoors, its
# round window lets the rain show), 500 the memory of the lantern festival.
# Characters: 101/102 Akari, 201/202 Sora, 301/302 Kon (her lantern flame
# flickers). Voices: bank 1 Akari, 2 Sora, 3 Kon (data/scenario/voices.tsv).
# Effects: 2 café door bell, 4 footsteps, 5 wooden door, 6 thunder,
# 7 page turn, 10 a lantern lit. Music: 2 宵のワルツ, 3 しずかな川.
script 1

# New game: a rainy evening in the lantern lane.
scene a01 date 1023 time 1720
    setkind 2
    setrain 90
    rainvol 80
    blackcommit 0
    bgm 3, 1
    bgcommit 20, 1
    place 1
    text "\p十月の終わり。\n山あいのこの町には、\n三日つづけて雨が降っていた。"
    click
    text "\p軒先に吊るされた提灯が、\n濡れた石畳にぼんやりと映っている。\n灯りの色は、溶かした飴のようだった。"
    click
    se 4
    text "\pアカリは楽譜の入った鞄を胸に抱えて、\n軒下から軒下へと小走りに進んだ。"
    click
    chrshow 101, 1, 2
    voice 1001
    text "\p【アカリ】\n「演奏会まで、あと四日……。\n　なのに、最後の一節が書けないなんて」"
    click
    text "\p今度の土曜日、喫茶「琥珀灯」で\n小さな演奏会がひらかれる。\nそこで新しい曲を弾く約束をしたのだ。"
    click
    text "\p曲の名前は「ランタンの小道」。\nこの通りを歩くときの気持ちを、\nそのまま音にしたかった。"
    click
    text "\pけれど、終わりの数小節だけが、\nどうしても見つからない。"
    click
    # Thunder: the sky lights up and the street shakes.
    se 6
    effect 4
    effect 0
    rainup 0
    chrshow 102, 1, 0
    text "\p【アカリ】\n「ひゃっ！」"
    click
    chrshow 101, 1, 0
    text "\p雨脚が急に強くなった。\nアカリは慌てて、本屋の軒下に飛びこんだ。"
    click
    se 4
    # Sora comes from the right; Akari makes room by sliding left.
    chrshow 201, 2, 2
    voice 2001
    text "\p【ソラ】\n「やっぱり。傘、持ってなかったんだろう」"
    click
    text "\p古本屋「雨音書房」の店番をしている、\n幼なじみのソラだった。\n手には大きな紺色の傘をさげている。"
    click
    text "\p【アカリ】\n「ソラ……。どうしてわかったの」"
    click
    chrshow 202, 2, 0
    text "\p【ソラ】\n「朝から降ってたのに、\n　アカリが出かけるときは晴れてたから。\n　いつもそうだろう」"
    click
    chrshow 201, 2, 0
    text "\p【ソラ】\n「これから琥珀灯に行くんだろう。\n　送っていくよ」"
    click
    choice "ソラの傘に入れてもらう", "走って琥珀灯まで行く", "", ""
    set v1 = _
    jnz run, v1 == 1
    set f10 = 1
    chrshow 102, 0, 0
    text "\p【アカリ】\n「……じゃあ、お言葉にあまえて」"
    click
    text "\pひとつの傘の下で、ふたりの肩が\nときどき触れる。\n傘を打つ雨の音が、やけに近く聞こえた。"
    click
    text "\p【ソラ】\n「新しい曲、できたの？」"
    click
    chrshow 101, 0, 0
    text "\p【アカリ】\n「ほとんどね。あと少し、なんだけど」"
    click
    jmp walk
run:
    set f11 = 1
    chrshow 102, 0, 0
    text "\p【アカリ】\n「平気平気！　すぐそこだから！」"
    click
    se 4
    chroffshow 0, 2
    text "\pアカリは鞄を頭にのせて駆けだした。\n後ろで、ソラのため息が聞こえた気がした。"
    click
    chrshow 202, 1, 0
    text "\p【ソラ】\n「……まったく。昔から変わらないな」"
    click
    text "\pそう言いながら、ソラも傘をさして、\nゆっくりとその後を追いかけた。"
    click
walk:
    chrclear
    bgmfadeout
    gotoscene "a02"

# The café: warm light, the round window full of rain.
scene a02 date 1023 time 1745
    setkind 2
    bgcommit 1040, 16
    place 2
    se 2
    bgm 2, 1
    text "\p喫茶「琥珀灯」の扉をあけると、\n小さな鈴が、からん、と鳴った。"
    click
    text "\p天井から下がったいくつもの提灯が、\n店の中を琥珀色に染めている。\n丸い窓の向こうでは、雨が光っていた。"
    click
    chrshow 301, 1, 2
    voice 3001
    text "\p【コン】\n「いらっしゃいませ！　あらあら、\n　ふたりとも、しずくだらけですよ」"
    click
    text "\p狐の耳をぴんと立てて駆けてきたのは、\nこの店をひとりで切り盛りするコンだ。\n手にはいつも、小さな提灯をさげている。"
    click
    chrshow 201, 2, 2
    chrshow 101, 1, 2
    text "\p【コン】\n「はい、手ぬぐい。\n　いま、あったかいお茶をいれますね」"
    click
    se 8
    text "\pカウンターに置かれた湯のみから、\n白い湯気がゆらゆらとのぼった。"
    click
    text "\p【コン】\n「それで、アカリさん。\n　土曜日の曲は、できあがりました？」"
    click
    text "\p【アカリ】\n「それが……最後だけ、まだなの。\n　はじまりも、まんなかも、\n　ちゃんと好きなのに」"
    click
    text "\p【ソラ】\n「終わりって、いちばん難しいよな。\n　本だって、最後の一行で\n　ぜんぶ決まることがある」"
    click
    text "\p【コン】\n「ふふ。だったら、あせらずに。\n　音は、探しに行くと逃げるけれど、\n　耳をすませば、向こうから来ますよ」"
    click
    # Kon lights the lanterns by the window; her little flame flickers.
    se 10
    chrshow 302, 0, 0
    text "\pコンが手元の提灯を掲げると、\n窓辺の灯りがひとつ、またひとつと\nともっていった。"
    click
    text "\p【アカリ】\n「耳をすませば、かあ……」"
    click
    text "\p【ソラ】\n「明日、うちの店にも寄りなよ。\n　古い楽譜集がいくつか入ったんだ。\n　何かの足しになるかもしれない」"
    click
    chrshow 301, 0, 0
    text "\p三人は、しばらく雨の音を聞いていた。\n気がつけば、窓の外はすっかり暗い。"
    click
    addminutes 120
    text "\pその夜、アカリは夢の中でも、\nあの終わりの数小節を探していた。"
    click
    chrclear
    bgmfadeout
    gotoscene "a03"

# The next morning: where to look for the last phrase (the map).
scene a03 date 1024 time 0930
    setkind 1
    setrain 20
    bgcommit 20, 1
    place 1
    text "\p翌朝。\n雨はいったん上がり、町は灰色の雲の下で\nしずかに息をひそめていた。"
    click
    chrshow 101, 1, 2
    text "\p【アカリ】\n「耳をすませば……か。\n　よし、今日は町じゅうの音を聞いてみよう」"
    click
    chrclear
    gotoscene "a03m"

# The map, offered again until Akari heads for the café.
scene a03m
    text "\p【アカリ】\n「さて、どこへ行こうかな」"
    click
    mapalloff
    mapdest 1, !f20
    mapdest 3, !f21
    mapdest 4, f20 || f21
    map
    set v2 = _
    # Only a place still on offer counts; anything else means the café.
    jnz river, v2 == 1 && !f20
    jnz books, v2 == 3 && !f21
    jnz cafe, f20 || f21
    # Nothing seen yet: the river is always worth a look first.
river:
    gotoscene "a03r"
books:
    gotoscene "a03b"
cafe:
    gotoscene "a04"

# The river: rain on the water gives the rhythm of the phrase.
scene a03r date 1024 time 1100
    setkind 2
    setrain 40
    bgcommit 30, 1
    place 3
    set f20 = 1
    text "\p川べりに出ると、また細い雨が\n降りはじめた。\n灯籠をならべた太鼓橋が、水面にゆれている。"
    click
    chrshow 101, 1, 2
    text "\pアカリは橋のたもとの屋根の下で、\n目をとじた。"
    click
    text "\p川面をたたく雨。\n欄干から落ちるしずく。\n遠くで鳴る、風鈴の音。"
    click
    se 1
    text "\pぽつ、ぽつ、ぽろん。\nばらばらだった音が、ある瞬間、\nひとつの拍子にそろった気がした。"
    click
    chrshow 102, 1, 0
    voice 1002
    text "\p【アカリ】\n「……そう、これ！　この音！」"
    click
    text "\pアカリは鞄から五線紙を取りだして、\n雨にぬれないよう背中を丸めながら、\n急いで音符を書きつけた。"
    click
    chrshow 101, 1, 0
    text "\p【アカリ】\n「でも、まだ足りない。\n　この先に、もうひとつ何かがある」"
    click
    chrclear
    gotoscene "a03m"

# The bookshop: an old songbook and a memory of the lantern festival.
scene a03b date 1024 time 1300
    setkind 1
    setrain 20
    bgcommit 20, 1
    place 1
    set f21 = 1
    se 5
    text "\p「雨音書房」の戸をあけると、\n古い紙と墨のにおいがした。"
    click
    chrshow 201, 1, 2
    voice 2002
    text "\p【ソラ】\n「来たね。ほら、これ。\n　町の灯りまつりの歌を集めた本だよ」"
    click
    se 7
    text "\pソラが黄ばんだ頁をめくる。\nそこには、見おぼえのある旋律が\n手書きの音符で記されていた。"
    click
    shiftright
    chrshow 101, 0, 2
    text "\p【アカリ】\n「これ……おばあちゃんが、\n　よく歌ってくれた歌だ」"
    click
    # The memory, in the colours of an old photograph.
    chrclear
    setkind 4
    bgcommit 500, 1
    text "\p幼いころ、灯りまつりの夜。\n祖母に手をひかれて見上げた空に、\nいくつもの提灯がのぼっていった。"
    click
    text "\p「灯りはね、ひとりでともすより、\nみんなでともすほうが、あったかいのよ」\n祖母はそう言って、小さく口ずさんだ。"
    click
    setkind 1
    bgcommit 20, 1
    chrshow 102, 1, 2
    text "\p【アカリ】\n「わかった気がする。\n　あの曲の終わりは、ひとりの音じゃ\n　だめなんだ」"
    click
    chrshow 202, 2, 2
    text "\p【ソラ】\n「役に立ったなら、よかった」"
    click
    chrclear
    gotoscene "a03m"

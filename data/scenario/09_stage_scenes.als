# Short scenes that each hold one stage feature still at a click wait, for
# trying the stage (`amberlantern --scene NAME`) and for golden captures.
# Each sets its stage without transitions where the feature itself is not
# a transition, shows one line of text and waits for a click, then ends.
# docs/data-set.md lists them with what each shows.
script 9

# A cross-fade from the lantern lane to the river (transition 1), started
# after one second on the lane.
scene cap_crossfade date 1024 time 1100
    setkind 0
    bgcommit 20, 0
    wait 1000
    bgcommit 30, 1
    text "\p川べりへ。"
    click
    stop

# Three characters: Kon in the centre, Sora slides in from the right while
# Kon makes room on the left, then Akari appears in the centre.
scene cap_three date 1024 time 1100
    setkind 0
    bgcommit 1040, 0
    chrshow 301, 1, 0
    chrshow 201, 2, 2
    chrshow 101, 1, 2
    text "\p三人そろって。"
    click
    stop

# One character on a still day: her eyes blink now and then.
scene cap_blink date 1024 time 1100
    setkind 0
    bgcommit 20, 0
    chrshow 101, 1, 0
    wait 3000
    text "\pまばたき。"
    click
    stop

# Heavy rain at night in the lane (rain stage 4).
scene cap_rain date 1024 time 2000
    setkind 2
    setrain 255
    bgcommit 20, 0
    text "\p土砂降り。"
    click
    stop

# Rain seen through the café's round window only.
scene cap_rain_indoor date 1024 time 2000
    setkind 2
    setrain 150
    bgcommit 1040, 0
    chrshow 301, 1, 0
    text "\p窓の外の雨。"
    click
    stop

# Snow falling in the lane at night, in front of and behind Akari.
scene cap_snow date 1027 time 2130
    setkind 3
    setrain 0
    bgcommit 20, 0
    chrshow 101, 1, 0
    text "\p初雪。"
    click
    stop

# The letterbox bands over an ordinary place, and none over an event
# picture (the second click).
scene cap_letterbox date 1024 time 1730
    setkind 0
    bgcommit 20, 0
    text "\p帯のある通り。"
    click
    bgcommit 500, 0
    text "\p帯のない一枚絵。"
    click
    stop

# The tones of the time of day on characters: evening outdoors, then night.
scene cap_tone date 1024 time 1730
    setkind 0
    bgcommit 20, 0
    chrshow 101, 0, 0
    chrshow 201, 2, 0
    text "\p夕暮れの色。"
    click
    settime 2100
    bgcommit 20, 0
    text "\p夜の色。"
    click
    stop

# A memory in sepia with film scratches, then the negative.
scene cap_sepia date 1024 time 1100
    setkind 4
    bgcommit 30, 0
    chrshow 101, 1, 0
    text "\p思い出の色。"
    click
    setkind 5
    bgcommit 30, 0
    text "\p反転した色。"
    click
    stop

# The river's water shimmers (an animated background).
scene cap_animated date 1024 time 1100
    setkind 0
    bgcommit 30, 0
    wait 2000
    text "\p川面のきらめき。"
    click
    stop

# The wide event picture: its left half, then its right half.
scene cap_event_wide date 1027 time 1630
    setkind 0
    bgcommit 501, 0
    text "\p祭りの通り（左）。"
    click
    bgcommit 701, 3
    text "\p祭りの通り（右）。"
    click
    stop

# The tall event picture: its upper half, then its lower half.
scene cap_event_tall date 1027 time 2130
    setkind 0
    bgcommit 502, 0
    text "\p灯籠塔（上）。"
    click
    bgcommit 802, 1
    text "\p灯籠塔（下）。"
    click
    stop

# The map with two destinations: the river (1) and the bookshop (3).
scene cap_map date 1024 time 0930
    setkind 0
    bgcommit 20, 0
    mapalloff
    mapdest 1, 1
    mapdest 3, 1
    map
    set v2 = _
    text "\p行き先は%v2番。"
    click
    stop

# The four shakes, one after another.
scene cap_shake date 1024 time 1100
    setkind 0
    bgcommit 20, 0
    chrshow 101, 1, 0
    effect 0
    effect 1
    effect 2
    effect 3
    text "\pゆれた。"
    click
    stop

# A flash to white and back, with thunder.
scene cap_flash date 1024 time 2000
    setkind 2
    setrain 200
    bgcommit 20, 0
    se 6
    effect 4
    text "\p稲光。"
    click
    stop

# A quiet click wait in the lane, for the exit confirmation of the menu.
scene cap_exit date 1024 time 1100
    setkind 0
    bgcommit 20, 0
    chrshow 101, 1, 0
    text "\p【アカリ】\n「もう帰るの？」"
    click
    stop

# Every transition of the stage in turn, 1 to 28, between the lane and the
# river.
scene cap_transitions date 1024 time 1100
    setkind 0
    bgcommit 20, 0
    set v3 = 1
next:
    jz done, v3 <= 28
    bgcommit 20 + (v3 % 2) * 10, v3
    incvar 3
    jmp next
done:
    text "\p二十八の幕。"
    click
    stop

# Every stage feature in one scene: places by time and weather, an
# animated river, entrances with slides, blinking and the lantern flame,
# shifting, shakes and the flash, sepia, event pictures and their halves,
# the map, voices and effects, the date and time moving on.
scene stage_tour date 1023 time 1000
    setkind 0
    setrain 0
    bgcommit 20, 1
    chrshow 101, 1, 2
    voice 1001
    text "\p【アカリ】\n「晴れた朝の通り」"
    click
    chrshow 201, 2, 2
    chrshow 301, 1, 2
    voice 2001
    text "\p【ソラ】\n「三人そろった」"
    click
    shiftleft
    shiftright
    chrclear
    bgcommit 30, 1
    text "\p川面がきらめく。"
    click
    settime 1730
    setkind 2
    setrain 120
    bgcommit 20, 1
    se 4
    text "\p夕方の雨。"
    click
    rainup 0
    rainup 0
    se 6
    effect 4
    effect 0
    text "\p雷。"
    click
    raindown 0
    bgcommit 1040, 16
    chrshow 302, 1, 2
    voice 3001
    text "\p【コン】\n「窓の外は雨」"
    click
    chrclear
    setkind 4
    bgcommit 500, 1
    text "\p思い出。"
    click
    setkind 0
    bgcommit 501, 1
    bgcommit 701, 3
    text "\p祭りの通り。"
    click
    adddays 4
    settime 2130
    setkind 3
    bgcommit 502, 1
    bgcommit 802, 1
    text "\p雪の灯籠塔。"
    click
    mapalloff
    mapdest 1, 1
    mapdest 3, 1
    map
    drop
    effect 1
    effect 2
    effect 3
    blackcommit 1
    stop

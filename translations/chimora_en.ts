<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Ringtone</name>
    <message>
        <source>找不到转换程序 ffmpeg（是否已安装？）。</source>
        <translation>The converter ffmpeg was not found (is it installed?).</translation>
    </message>
    <message>
        <source>工作文件夹中的转换程序 %1 不是 Chimora 建立的链接，为安全起见不运行它。</source>
        <translation>The converter %1 in the work folder is not a link made by Chimora; it is not run, for safety.</translation>
    </message>
    <message>
        <source>%1为 %2（应为 %3）</source>
        <translation>%1 is %2 (should be %3)</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>format</translation>
    </message>
    <message>
        <source>编码</source>
        <translation>codec</translation>
    </message>
    <message>
        <source>采样率</source>
        <translation>sample rate</translation>
    </message>
    <message>
        <source>声道数</source>
        <translation>channels</translation>
    </message>
    <message>
        <source>位速</source>
        <translation>bit rate</translation>
    </message>
    <message>
        <source>铃声只有 %1 秒，因为所选片段超出了歌曲的结尾（歌曲长 %2 秒）</source>
        <translation>the ringtone is only %1 s long because the selection runs past the end of the song (the song is %2 s long)</translation>
    </message>
    <message>
        <source>铃声长 %1 秒，而所选片段长 %2 秒</source>
        <translation>the ringtone is %1 s long, but the selection is %2 s long</translation>
    </message>
    <message>
        <source>注意：铃声与要求不符：%1。</source>
        <translation>Note: the ringtone does not match what was asked: %1.</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>注意：%1。</source>
        <translation>Note: %1.</translation>
    </message>
    <message>
        <source>还没有打开音乐文件，请先打开一首歌曲。</source>
        <translation>No music file is open yet. Please open a song first.</translation>
    </message>
    <message>
        <source>不支持的铃声格式：%1（请使用 .mp3、.amr、.m4r 或 .ogg 扩展名）。</source>
        <translation>Unsupported ringtone format: %1 (use the extension .mp3, .amr, .m4r or .ogg).</translation>
    </message>
    <message>
        <source>铃声不能保存到正在剪切的歌曲本身：%1</source>
        <translation>The ringtone cannot be saved over the song being cut: %1</translation>
    </message>
    <message>
        <source>选中的片段长度为零，请重新设置起点和终点。</source>
        <translation>The selection is empty. Please set the start and end points again.</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>无法在 %1 中写入</source>
        <translation>Cannot write in %1</translation>
    </message>
    <message>
        <source>在 %1 中找不到可用的临时文件名。</source>
        <translation>No free temporary file name in %1.</translation>
    </message>
    <message>
        <source>无法在工作文件夹 %1 中写入</source>
        <translation>Cannot write in the work folder %1</translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation>Cannot write %1</translation>
    </message>
    <message>
        <source>无法替换 %1</source>
        <translation>Cannot replace %1</translation>
    </message>
    <message>
        <source>无法创建工作文件夹 %1：%2</source>
        <translation>Cannot create the work folder %1: %2</translation>
    </message>
    <message>
        <source>没有设置工作文件夹</source>
        <translation>no work folder is set</translation>
    </message>
    <message>
        <source>它是一个符号链接</source>
        <translation>it is a symbolic link</translation>
    </message>
    <message>
        <source>它不是文件夹</source>
        <translation>it is not a folder</translation>
    </message>
    <message>
        <source>它属于另一个用户</source>
        <translation>it belongs to another user</translation>
    </message>
    <message>
        <source>其他用户可以写入它</source>
        <translation>other users can write to it</translation>
    </message>
    <message>
        <source>工作文件夹 %1 不安全（%2），为安全起见不运行转换程序。</source>
        <translation>The work folder %1 is not safe (%2); the converter is not run, for safety.</translation>
    </message>
    <message>
        <source>所选片段中没有音频（从 %1 起，长 %2）：%3</source>
        <translation>There is no audio in the selection (from %1, %2 long): %3</translation>
    </message>
    <message>
        <source>无法启动 AMR-NB 编码器。</source>
        <translation>Cannot start the AMR-NB encoder.</translation>
    </message>
    <message>
        <source>已停止。</source>
        <translation>Stopped.</translation>
    </message>
    <message>
        <source>AMR-NB 编码器在第 %1 帧出错。</source>
        <translation>The AMR-NB encoder failed at frame %1.</translation>
    </message>
    <message>
        <source>AMR-NB 编码器出错。</source>
        <translation>The AMR-NB encoder failed.</translation>
    </message>
    <message>
        <source>注意：无法读回写好的铃声 %1。</source>
        <translation>Note: the written ringtone %1 could not be read back.</translation>
    </message>
    <message>
        <source>找不到转换程序 %1（是否已安装 ffmpeg？）</source>
        <translation>The converter %1 was not found (is ffmpeg installed?)</translation>
    </message>
    <message>
        <source>无法启动转换程序 %1：%2</source>
        <translation>Cannot start the converter %1: %2</translation>
    </message>
    <message>
        <source>转换程序用尽了 %1 MiB 的内存上限，已停止：这个文件的头部信息可能有误。</source>
        <translation>The converter ran out of its %1 MiB memory limit and stopped: the file&apos;s header may be wrong.</translation>
    </message>
    <message>
        <source>转换失败：%1</source>
        <translation>Conversion failed: %1</translation>
    </message>
    <message>
        <source>转换程序被信号 %1 终止。</source>
        <translation>The converter was stopped by signal %1.</translation>
    </message>
    <message>
        <source>转换程序以退出码 %1 结束。</source>
        <translation>The converter ended with exit code %1.</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>继续(&amp;C)</source>
        <translation>&amp;Continue</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>找不到文件 %1，已将它从最近打开的文件中删除。</source>
        <translation>File %1 was not found; it has been removed from the recent files.</translation>
    </message>
    <message>
        <source>空格</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>最近打开的文件</source>
        <translation>Recent files</translation>
    </message>
    <message>
        <source>显示真实波形</source>
        <translation>Show real waveform</translation>
    </message>
    <message>
        <source>淡入淡出</source>
        <translation>Fades</translation>
    </message>
    <message>
        <source>淡入淡出时长…</source>
        <translation>Fade lengths…</translation>
    </message>
    <message>
        <source>响度标准化</source>
        <translation>Normalise loudness</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Mp3 音乐文件 (*.mp3);;声音文件 (*.wav);;WMA 文件 (*.wma);;所有文件 (*)</source>
        <translation>MP3 music files (*.mp3);;Sound files (*.wav);;WMA files (*.wma);;All files (*)</translation>
    </message>
    <message>
        <source>Mp3 音乐文件 (*.mp3);;AMR 铃声 (*.amr);;iPhone 铃声 (*.m4r);;Android 铃声 (*.ogg)</source>
        <translation>MP3 music files (*.mp3);;AMR ringtones (*.amr);;iPhone ringtones (*.m4r);;Android ringtones (*.ogg)</translation>
    </message>
    <message>
        <source>文件名:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>位速:</source>
        <translation>Bit rate:</translation>
    </message>
    <message>
        <source>声道:</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>采样率:</source>
        <translation>Sample rate:</translation>
    </message>
    <message>
        <source>持续时间:</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>起始点: </source>
        <translation>Start: </translation>
    </message>
    <message>
        <source>结束点:</source>
        <translation>End:</translation>
    </message>
    <message>
        <source>持续时间: </source>
        <translation>Length: </translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>设指针处为起始点</source>
        <translation>Start at cursor</translation>
    </message>
    <message>
        <source>设指针处为结束点</source>
        <translation>End at cursor</translation>
    </message>
    <message>
        <source>播放所选部分</source>
        <translation>Play selection</translation>
    </message>
    <message>
        <source>向左扩展</source>
        <translation>Extend left</translation>
    </message>
    <message>
        <source>向右扩展</source>
        <translation>Extend right</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>当前位置: </source>
        <translation>Position: </translation>
    </message>
    <message>
        <source>文件名: %1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>采样率: %1</source>
        <translation>Sample rate: %1</translation>
    </message>
    <message>
        <source>位速: %1</source>
        <translation>Bit rate: %1</translation>
    </message>
    <message>
        <source>声道: %1</source>
        <translation>Channels: %1</translation>
    </message>
    <message>
        <source>采样率: </source>
        <translation>Sample rate: </translation>
    </message>
    <message>
        <source>持续时间: %1</source>
        <translation>Length: %1</translation>
    </message>
    <message>
        <source>位速: </source>
        <translation>Bit rate: </translation>
    </message>
    <message>
        <source>声道: </source>
        <translation>Channels: </translation>
    </message>
    <message>
        <source>正在生成铃声，请等待当前的转换完成后再保存。</source>
        <translation>A ringtone is being made. Please wait for the current conversion to finish before saving.</translation>
    </message>
    <message>
        <source>所选片段长 %1 秒，而 iPhone 铃声最长 40 秒。
要只取它的前 40 秒吗？</source>
        <translation>The selection is %1 s long, but an iPhone ringtone is at most 40 s.
Take only its first 40 seconds?</translation>
    </message>
    <message>
        <source>结束点: </source>
        <translation>End: </translation>
    </message>
    <message>
        <source>时长: </source>
        <translation>Length: </translation>
    </message>
    <message>
        <source>无法打开 %1：它不是普通文件（可能是管道、设备或套接字）。</source>
        <translation>Cannot open %1: it is not a regular file (perhaps a pipe, a device or a socket).</translation>
    </message>
    <message>
        <source>正在分析歌曲… %1%</source>
        <translation>Analysing the song… %1%</translation>
    </message>
    <message>
        <source>副歌候选 %1/%2</source>
        <translation>Chorus candidate %1/%2</translation>
    </message>
    <message>
        <source>无法解码这个文件</source>
        <translation>the file cannot be decoded</translation>
    </message>
    <message>
        <source>歌曲太短</source>
        <translation>the song is too short</translation>
    </message>
    <message>
        <source>没有稳定的节拍</source>
        <translation>no steady beat</translation>
    </message>
    <message>
        <source>没有重复的段落</source>
        <translation>no section repeats</translation>
    </message>
    <message>
        <source>歌曲比铃声长度短</source>
        <translation>the song is shorter than the ringtone</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>找不到明显的副歌：%1</source>
        <translation>No clear chorus: %1</translation>
    </message>
    <message>
        <source>自动选取副歌</source>
        <translation>Find the chorus</translation>
    </message>
    <message>
        <source>铃声长度</source>
        <translation>Ringtone length</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>试听铃声</source>
        <translation>Preview the ringtone</translation>
    </message>
    <message>
        <source>正在生成试听…</source>
        <translation>Making the preview…</translation>
    </message>
    <message>
        <source>试听 %1 铃声 %2/%3</source>
        <translation>Previewing the %1 ringtone %2/%3</translation>
    </message>
    <message>
        <source>正在保存铃声，保存完成后才能试听。</source>
        <translation>A ringtone is being saved; preview it once the save has finished.</translation>
    </message>
    <message>
        <source>发送到手机…</source>
        <translation>Send to phone…</translation>
    </message>
    <message>
        <source>请先保存铃声</source>
        <translation>Save a ringtone first</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>End</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>请填写时间</source>
        <translation>enter a time</translation>
    </message>
    <message>
        <source>格式不对，请写成 1:05.250、1:01:05.250 或 65.25</source>
        <translation>not a time: write it as 1:05.250, 1:01:05.250 or 65.25</translation>
    </message>
    <message>
        <source>冒号后的分和秒应小于 60</source>
        <translation>minutes and seconds after a colon are under 60</translation>
    </message>
    <message>
        <source>最多精确到毫秒（小数点后三位）</source>
        <translation>at most to the millisecond (three decimals)</translation>
    </message>
    <message>
        <source>时间太长</source>
        <translation>too long a time</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>结束时间必须在开始时间之后</source>
        <translation>The end must come after the start</translation>
    </message>
    <message>
        <source>结束时间超出了歌曲的长度（%1）</source>
        <translation>The end is past the end of the song (%1)</translation>
    </message>
    <message>
        <source>铃声至少要 0.1 秒</source>
        <translation>A ringtone lasts at least 0.1 s</translation>
    </message>
    <message>
        <source>正在分析节拍… %1%</source>
        <translation>Finding the beats… %1%</translation>
    </message>
    <message>
        <source>设定起止时间…</source>
        <translation>Set start and end…</translation>
    </message>
    <message>
        <source>吸附到节拍</source>
        <translation>Snap to the beat</translation>
    </message>
    <message>
        <source>无缝循环</source>
        <translation>Seamless loop</translation>
    </message>
    <message>
        <source>无缝循环要按歌曲的小节剪切：正在分析歌曲，完成后请再试一次。</source>
        <translation>A seamless loop is cut to the song's bars: the song is being analysed. Try again when it is done.</translation>
    </message>
</context>
<context>
    <name>TMediaPlayer</name>
    <message>
        <source>文件名无效。</source>
        <translation>Invalid file name.</translation>
    </message>
    <message>
        <source>无法打开这个文件。</source>
        <translation>The file could not be opened.</translation>
    </message>
    <message>
        <source>另一个文件仍在打开中。</source>
        <translation>Another file is still being opened.</translation>
    </message>
    <message>
        <source>无法播放这个文件：它的声音格式无效（文件可能已损坏）。</source>
        <translation>This file cannot be played: its sound format is invalid (the file may be damaged).</translation>
    </message>
    <message>
        <source>无法播放这个文件：解码器读取它时崩溃了（文件可能已损坏）。</source>
        <translation>This file cannot be played: the decoder crashed while reading it (the file may be damaged).</translation>
    </message>
    <message>
        <source>无法播放这个文件：检查它用时过长。</source>
        <translation>This file cannot be played: checking it took too long.</translation>
    </message>
    <message>
        <source>无法检查这个文件：找不到 chimora-probe 程序，请重新安装 Chimora。</source>
        <translation>This file cannot be checked: the chimora-probe program is missing; please reinstall Chimora.</translation>
    </message>
</context>
<context>
    <name>TQtDialogs</name>
    <message>
        <source>%1 已存在。
要替换它吗？</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>淡入淡出</source>
        <translation>Fades</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>淡入长度：</source>
        <translation>Fade in:</translation>
    </message>
    <message>
        <source>淡出长度：</source>
        <translation>Fade out:</translation>
    </message>
    <message>
        <source>设定起止时间</source>
        <translation>Start and end</translation>
    </message>
    <message>
        <source>开始：</source>
        <translation>Start:</translation>
    </message>
    <message>
        <source>结束：</source>
        <translation>End:</translation>
    </message>
    <message>
        <source>长度：</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>可写成 分:秒.毫秒、时:分:秒.毫秒 或 秒数</source>
        <translation>Type m:ss.mmm, h:mm:ss.mmm or seconds</translation>
    </message>
</context>
<context>
    <name>TShareWindow</name>
    <message>
        <source>发送到手机</source>
        <translation>Send to phone</translation>
    </message>
    <message>
        <source>iPhone：文件会存入“文件”App；要设为铃声，需用 GarageBand 或电脑上的 访达/音乐 同步</source>
        <translation>iPhone: the file goes into the Files app; to make it the ringtone, use GarageBand or sync it from a computer with Finder or Music</translation>
    </message>
    <message>
        <source>iPhone：只有 .m4r 格式能设为铃声；请另存为 iPhone 铃声后再发送</source>
        <translation>iPhone: only .m4r files can be ringtones; save an iPhone ringtone first, then send that</translation>
    </message>
    <message>
        <source>%1 正在下载 %2%</source>
        <translation>%1 downloading: %2%</translation>
    </message>
    <message>
        <source>已下载</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>这台电脑没有连上局域网：手机无法连接。请连接到与手机相同的 Wi-Fi 后再试。</source>
        <translation>This computer is not on a local network, so no phone can reach it. Connect it to the same Wi-Fi as the phone and try again.</translation>
    </message>
    <message>
        <source>用手机扫描二维码，或在手机浏览器中打开：</source>
        <translation>Scan the QR code with the phone, or open this address in its browser:</translation>
    </message>
    <message>
        <source>手机所在的网络</source>
        <translation>The network the phone is on</translation>
    </message>
    <message>
        <source>Android：扫码下载后在 设置 › 声音 中选择铃声</source>
        <translation>Android: download it by scanning the code, then choose it under Settings › Sound</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>无法分享：%1</source>
        <translation>Cannot share: %1</translation>
    </message>
    <message>
        <source>等待手机扫码…</source>
        <translation>Waiting for the phone to scan…</translation>
    </message>
    <message>
        <source>地址太长，无法生成二维码</source>
        <translation>The address is too long for a QR code</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>已过期</source>
        <translation>Expired</translation>
    </message>
    <message>
        <source>发送到 %1</source>
        <translation>Send to %1</translation>
    </message>
    <message>
        <source>正在交给 KDE Connect…</source>
        <translation>Handing it to KDE Connect…</translation>
    </message>
    <message>
        <source>已交给 KDE Connect 发送到 %1</source>
        <translation>Handed to KDE Connect for %1</translation>
    </message>
    <message>
        <source>KDE Connect 没有运行</source>
        <translation>KDE Connect is not running</translation>
    </message>
    <message>
        <source>KDE Connect 没有响应</source>
        <translation>KDE Connect does not answer</translation>
    </message>
    <message>
        <source>这台设备没有启用 KDE Connect 的分享功能</source>
        <translation>the device has KDE Connect&apos;s sharing turned off</translation>
    </message>
    <message>
        <source>发送到 %1 失败：%2</source>
        <translation>Sending to %1 failed: %2</translation>
    </message>
</context>
<context>
    <name>TShareServer</name>
    <message>
        <source>没有给出共享用的本机地址</source>
        <translation>No local address was given to share on</translation>
    </message>
    <message>
        <source>不能在所有地址（%1）上共享：请指定手机能访问的一个本机地址</source>
        <translation>Cannot share on every address (%1): give one local address the phone can reach</translation>
    </message>
    <message>
        <source>%1 是广播或组播地址，不能用来共享</source>
        <translation>%1 is a broadcast or multicast address and cannot be shared on</translation>
    </message>
    <message>
        <source>无法打开 %1：%2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>%1 不是普通文件</source>
        <translation>%1 is not a regular file</translation>
    </message>
    <message>
        <source>%1 是空文件</source>
        <translation>%1 is empty</translation>
    </message>
    <message>
        <source>无法在 %1 端口 %2 上共享：%3</source>
        <translation>Cannot share on %1 port %2: %3</translation>
    </message>
</context>
</TS>

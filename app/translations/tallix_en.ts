<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TFindDialog</name>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>全字匹配(&amp;W)</source>
        <translation>Match &amp;whole word only</translation>
    </message>
    <message>
        <source>区分大小写(&amp;C)</source>
        <translation>Match &amp;case</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>向上(&amp;U)</source>
        <translation>&amp;Up</translation>
    </message>
    <message>
        <source>向下(&amp;D)</source>
        <translation>&amp;Down</translation>
    </message>
    <message>
        <source>查找下一个(&amp;F)</source>
        <translation>&amp;Find Next</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>查找内容(&amp;N):</source>
        <translation>Fi&amp;nd what:</translation>
    </message>
</context>
<context>
    <name>TResultsPage</name>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>no permission to read</translation>
    </message>
    <message>
        <source>输入/输出错误</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>无法创建计算结果文件：%1</source>
        <translation>Cannot create the results file: %1</translation>
    </message>
    <message>
        <source>无法读取 %1（%2）：不会改写它，文字另存在旁边</source>
        <translation>Cannot read %1 (%2): it will not be overwritten; your text will be saved beside it</translation>
    </message>
    <message>
        <source>无法读取 %1（%2）</source>
        <translation>Cannot read %1 (%2)</translation>
    </message>
    <message>
        <source>%1 是只读文件：不改写它，改动另存在旁边</source>
        <translation>%1 is read-only: it will not be overwritten; changes are saved beside it</translation>
    </message>
    <message>
        <source>上次中断的保存已找回为 %1</source>
        <translation>An interrupted save was recovered as %1</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>计算结果未能保存：%1</source>
        <translation>The results could not be saved: %1</translation>
    </message>
    <message>
        <source>%1 无法读取</source>
        <translation>%1 could not be read</translation>
    </message>
    <message>
        <source>%1 在另一个窗口中打开着</source>
        <translation>%1 is open in another window</translation>
    </message>
    <message>
        <source>%1 在此期间被改动过</source>
        <translation>%1 was changed by someone else meanwhile</translation>
    </message>
    <message>
        <source>%1 是只读文件</source>
        <translation>%1 is read-only</translation>
    </message>
    <message>
        <source>%1 无法写入：%2</source>
        <translation>%1 could not be written: %2</translation>
    </message>
    <message>
        <source>计算结果已另存为 %1（%2）</source>
        <translation>The results were saved as %1 (%2)</translation>
    </message>
    <message>
        <source>%1 已在另一个窗口中打开：那个窗口开着时本窗口不改写它，文字另存在旁边</source>
        <translation>%1 is open in another window: while that window is open this one will not overwrite it and saves its text beside it</translation>
    </message>
    <message>
        <source>%1 所在的文件夹不能新建文件（%2）：保存时直接改写 %1，不经临时文件</source>
        <translation>The folder of %1 refuses new files (%2): %1 will be written in place when saved, without a temporary file</translation>
    </message>
    <message>
        <source>%1 含有无法识别的字节</source>
        <translation>%1 holds bytes that are not text</translation>
    </message>
    <message>
        <source>%1 的行有的是 UTF-8 有的不是，可能有行读错</source>
        <translation>%1 has lines in UTF-8 and lines that are not; a line may have been misread</translation>
    </message>
    <message>
        <source>%1，且无法备份（%2）：不会改写它</source>
        <translation>%1, and it could not be backed up (%2): it will not be overwritten</translation>
    </message>
    <message>
        <source>%1，原文件已备份为 %2</source>
        <translation>%1; the original was backed up as %2</translation>
    </message>
    <message>
        <source>%1 未能原样读取，且无法备份</source>
        <translation>%1 was not read exactly and could not be backed up</translation>
    </message>
    <message>
        <source>计算结果已另存为 %1</source>
        <translation>The results were saved as %1</translation>
    </message>
</context>
<context>
    <name>Tform1</name>
    <message>
        <source>Tallix 项目问题页</source>
        <translation>Tallix issue page</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>字体颜色</source>
        <translation>Font Colour</translation>
    </message>
    <message>
        <source>计算</source>
        <translation>Calculate</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>表达式请在一行内全部输完！！！</source>
        <translation>Type each expression on one line!</translation>
    </message>
    <message>
        <source>撤销(&amp;U)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>重做(&amp;R)</source>
        <translation>&amp;Redo</translation>
    </message>
    <message>
        <source>剪切(&amp;T)</source>
        <translation>Cu&amp;t</translation>
    </message>
    <message>
        <source>复制(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>粘贴(&amp;P)</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>清除(&amp;C)</source>
        <translation>C&amp;lear</translation>
    </message>
    <message>
        <source>找不到“%1”</source>
        <translation>Cannot find “%1”</translation>
    </message>
    <message>
        <source>功能选项设置</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>计算结果中小数点位数</source>
        <translation>Decimals in results</translation>
    </message>
    <message>
        <source>保存计算结果</source>
        <translation>Save results</translation>
    </message>
    <message>
        <source>复制计算结果</source>
        <translation>Copy result</translation>
    </message>
    <message>
        <source>复制到剪贴板</source>
        <translation>Copy to clipboard</translation>
    </message>
    <message>
        <source>笔记本用户</source>
        <translation>Laptop mode</translation>
    </message>
    <message>
        <source>*/替换成×÷</source>
        <translation>Show * and / as × and ÷</translation>
    </message>
    <message>
        <source>窗口前置</source>
        <translation>Keep window on top</translation>
    </message>
    <message>
        <source>未知名称视为错误</source>
        <translation>Unknown names are errors</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;font&quot;&gt;单击此处设置字体大小和颜色&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;font&quot;&gt;Click here to set the font size and colour&lt;/a&gt;</translation>
    </message>
    <message>
        <source>无法写入设置文件：%1</source>
        <translation>Cannot write the settings file: %1</translation>
    </message>
    <message>
        <source>正在停止…</source>
        <translation>Stopping…</translation>
    </message>
    <message>
        <source>计算中，Esc 停止</source>
        <translation>Calculating; Esc stops</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>无法读取设置文件 %1（%2）：本次使用默认设置，不会写入该文件</source>
        <translation>Cannot read the settings file %1 (%2): running on the default settings, and the file will not be written</translation>
    </message>
    <message>
        <source>积分计算中，Esc 停止</source>
        <translation>Integrating; Esc stops</translation>
    </message>
    <message>
        <source>运行中不能输入，Esc 停止</source>
        <translation>No typing while a calculation runs; Esc stops it</translation>
    </message>
    <message>
        <source>已到开头，从末尾找到“%1”</source>
        <translation>Reached the top; found “%1” from the end</translation>
    </message>
    <message>
        <source>已到末尾，从开头找到“%1”</source>
        <translation>Reached the end; found “%1” from the top</translation>
    </message>
    <message>
        <source>窗口保持打开，直到文字有了去处。</source>
        <translation>The window stays open until the text has somewhere to go.</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>另存到别处…</source>
        <translation>Save elsewhere…</translation>
    </message>
    <message>
        <source>丢弃</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>另存计算结果</source>
        <translation>Save the results</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>%1 第 %2 行不是可识别的文字，已原样保留</source>
        <translation>%1, line %2: not readable text, kept byte for byte</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>计算结果已复制到剪贴板：粘贴到别处后再关闭窗口</source>
        <translation>The results are on the clipboard: paste them somewhere, then close the window</translation>
    </message>
    <message>
        <source>已保存</source>
        <translation>Saved</translation>
    </message>
</context>
</TS>

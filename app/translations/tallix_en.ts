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
    <name>Tform1</name>
    <message>
        <source>Tallix 项目问题页</source>
        <translation>Tallix issue page</translation>
    </message>
    <message>
        <source>无效运算</source>
        <translation>Invalid operation</translation>
    </message>
    <message>
        <source>除数为零</source>
        <translation>Division by zero</translation>
    </message>
    <message>
        <source>溢出</source>
        <translation>Overflow</translation>
    </message>
    <message>
        <source>数组下标越界</source>
        <translation>Array index out of range</translation>
    </message>
    <message>
        <source>计算已停止</source>
        <translation>Calculation stopped</translation>
    </message>
    <message>
        <source>无法运行编译结果</source>
        <translation>The compiled code cannot run</translation>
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
        <source>&lt;a href=&quot;font&quot;&gt;单击此处设置字体大小和颜色&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;font&quot;&gt;Click here to set the font size and colour&lt;/a&gt;</translation>
    </message>
    <message>
        <source>无法写入设置文件：%1</source>
        <translation>Cannot write the settings file: %1</translation>
    </message>
    <message>
        <source>计算结果未能保存：%1</source>
        <translation>The results could not be saved: %1</translation>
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
        <source>积分 %1%，Esc 停止</source>
        <translation>Integral %1%; Esc stops</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TFindDialog</name>
    <message>
        <source>查找</source>
        <translation type="vanished">Find</translation>
    </message>
    <message>
        <source>全字匹配(&amp;W)</source>
        <translation type="vanished">Match &amp;whole word only</translation>
    </message>
    <message>
        <source>区分大小写(&amp;C)</source>
        <translation type="vanished">Match &amp;case</translation>
    </message>
    <message>
        <source>方向</source>
        <translation type="vanished">Direction</translation>
    </message>
    <message>
        <source>向上(&amp;U)</source>
        <translation type="vanished">&amp;Up</translation>
    </message>
    <message>
        <source>向下(&amp;D)</source>
        <translation type="vanished">&amp;Down</translation>
    </message>
    <message>
        <source>查找下一个(&amp;F)</source>
        <translation type="vanished">&amp;Find Next</translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="vanished">Cancel</translation>
    </message>
    <message>
        <source>查找内容(&amp;N):</source>
        <translation type="vanished">Fi&amp;nd what:</translation>
    </message>
</context>
<context>
    <name>Tform1</name>
    <message>
        <source>Tallix 项目问题页</source>
        <translation type="vanished">Tallix issue page</translation>
    </message>
    <message>
        <source>无效运算</source>
        <translation type="vanished">Invalid operation</translation>
    </message>
    <message>
        <source>除数为零</source>
        <translation type="vanished">Division by zero</translation>
    </message>
    <message>
        <source>溢出</source>
        <translation type="vanished">Overflow</translation>
    </message>
    <message>
        <source>数组下标越界</source>
        <translation type="vanished">Array index out of range</translation>
    </message>
    <message>
        <source>计算已停止</source>
        <translation type="vanished">Calculation stopped</translation>
    </message>
    <message>
        <source>无法运行编译结果</source>
        <translation type="vanished">The compiled code cannot run</translation>
    </message>
    <message>
        <source>字体</source>
        <translation type="vanished">Font</translation>
    </message>
    <message>
        <source>字体颜色</source>
        <translation type="vanished">Font Colour</translation>
    </message>
    <message>
        <source>计算</source>
        <translation type="vanished">Calculate</translation>
    </message>
    <message>
        <source>设置</source>
        <translation type="vanished">Settings</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation type="vanished">Help</translation>
    </message>
    <message>
        <source>退出</source>
        <translation type="vanished">Exit</translation>
    </message>
    <message>
        <source>表达式请在一行内全部输完！！！</source>
        <translation type="vanished">Type each expression on one line!</translation>
    </message>
    <message>
        <source>撤销(&amp;U)</source>
        <translation type="vanished">&amp;Undo</translation>
    </message>
    <message>
        <source>重做(&amp;R)</source>
        <translation type="vanished">&amp;Redo</translation>
    </message>
    <message>
        <source>剪切(&amp;T)</source>
        <translation type="vanished">Cu&amp;t</translation>
    </message>
    <message>
        <source>复制(&amp;C)</source>
        <translation type="vanished">&amp;Copy</translation>
    </message>
    <message>
        <source>粘贴(&amp;P)</source>
        <translation type="vanished">&amp;Paste</translation>
    </message>
    <message>
        <source>清除(&amp;C)</source>
        <translation type="vanished">C&amp;lear</translation>
    </message>
    <message>
        <source>找不到“%1”</source>
        <translation type="vanished">Cannot find “%1”</translation>
    </message>
    <message>
        <source>功能选项设置</source>
        <translation type="vanished">Options</translation>
    </message>
    <message>
        <source>计算结果中小数点位数</source>
        <translation type="vanished">Decimals in results</translation>
    </message>
    <message>
        <source>保存计算结果</source>
        <translation type="vanished">Save results</translation>
    </message>
    <message>
        <source>复制计算结果</source>
        <translation type="vanished">Copy result</translation>
    </message>
    <message>
        <source>复制到剪贴板</source>
        <translation type="vanished">Copy to clipboard</translation>
    </message>
    <message>
        <source>笔记本用户</source>
        <translation type="vanished">Laptop mode</translation>
    </message>
    <message>
        <source>*/替换成×÷</source>
        <translation type="vanished">Show * and / as × and ÷</translation>
    </message>
    <message>
        <source>窗口前置</source>
        <translation type="vanished">Keep window on top</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;font&quot;&gt;单击此处设置字体大小和颜色&lt;/a&gt;</source>
        <translation type="vanished">&lt;a href=&quot;font&quot;&gt;Click here to set the font size and colour&lt;/a&gt;</translation>
    </message>
    <message>
        <source>无法写入设置文件：%1</source>
        <translation type="vanished">Cannot write the settings file: %1</translation>
    </message>
    <message>
        <source>计算结果未能保存：%1</source>
        <translation type="vanished">The results could not be saved: %1</translation>
    </message>
    <message>
        <source>正在停止…</source>
        <translation type="vanished">Stopping…</translation>
    </message>
    <message>
        <source>计算中，Esc 停止</source>
        <translation type="vanished">Calculating; Esc stops</translation>
    </message>
    <message>
        <source>积分 %1%，Esc 停止</source>
        <translation type="vanished">Integral %1%; Esc stops</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation type="vanished">Unknown error</translation>
    </message>
</context>
</TS>

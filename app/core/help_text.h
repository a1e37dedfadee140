// The usage text of the help page, shown when there is no readme.txt.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 16> HelpLines{
    "Tallix说明",
    "一、用法：",
    "1、Tallix具有关闭时是否保存计算结果的功能、计算结果的小数位选择功能，"
    "小数位0表示计算精度；",
    "2、Tallix打开时，可以自动加载上次的计算结果以及上次关闭时窗口位置；",
    "3、双击计算器的文本框可打开数字键盘，方便笔记本用户使用；",
    "4、输入数学表达式后，按回车键，自动计算结果；",
    "5、一个表达式必须在一行内全部输入；",
    "6、表达式不输入内容时直接回车，不再出现错误提示； ",
    "7、需要当记事本用时，在本行最前面加入 ; 号，可不出现错误提示！",
    "8、表达式可以是加+、减-、乘*、除/、平方^、括号()，以及数学函数组合。",
    "二、支持的数学函数：",
    "1、cos(), sin(), tg(), ctg(), abs(), sgn() or sign(), sqrt(), ln(),sh() "
    "or sinh(), ch() or cosh(), th() or tanh(),cth() or coth(), heaviside()；",
    "2、示例：1+sin(30)(其中30为弧度)按回车键后显示1+sin(30)=0.012。",
    "三、其它说明",
    "1、问题与建议请在 Tallix 项目的问题页提出。",
    "2、为了尊重软件作者的劳动成果，如果你增加或补充功能，请说明。",
};

// The caption of the status bar's first pane.
inline constexpr std::string_view SupportCaption = "Tallix 项目问题页";

// Benchmark reference: the disc through GLFW, a toolkit a user might pick
// instead of GLUT. Single-buffered, repainted whenever GLFW asks.
#include <GLFW/glfw3.h>

#include "gl_disc.hpp"

int main()
{
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* win = glfwCreateWindow(vemra::disc::kWindowSize, vemra::disc::kWindowSize, vemra::disc::kWindowTitle,
                                       nullptr, nullptr);
    if (!win) return 1;
    glfwSetWindowPos(win, 0, 0);
    glfwMakeContextCurrent(win);
    reference_view();
    glfwSetWindowRefreshCallback(win, [](GLFWwindow*) { reference_frame(); });
    glfwSetFramebufferSizeCallback(win, [](GLFWwindow*, int w, int h) { glViewport(0, 0, w, h); });
    glfwShowWindow(win);
    while (!glfwWindowShouldClose(win)) glfwWaitEvents();
    glfwTerminate();
    return 0;
}
